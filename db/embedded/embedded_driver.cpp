#include "db/embedded/embedded_driver.h"

#include "db/embedded/column_rules.h"
#include "db/embedded/embedded_bridge.h"
#include "db/embedded/embedded_functions.h"
#include "db/embedded/sql_script.h"
#include "db/driver_config.h"
#include "db/value_text.h"

#include <Poco/DigestEngine.h>
#include <Poco/RandomStream.h>
#include <Poco/SHA2Engine.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cmath>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

namespace molvanta::db {

namespace {

const char* const unknownDatabase = "ORA-12154: TNS:could not resolve the connect identifier specified";
const char* const badLogin = "ORA-01017: invalid username/password; logon denied";

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const std::string& sql);
    ~SqliteStatement() { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    sqlite3_stmt*& handle() { return stmt_; }  // to keep it beyond this object

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// SQLite's messages in Oracle's words where the ERP code or an operator
// would look for them.
std::string oracleMessage(const std::string& message) {
    static const std::pair<const char*, const char*> known[] = {
        {"no such table", "ORA-00942: table or view does not exist"},
        {"no such column", "ORA-00904: invalid identifier"},
        {"UNIQUE constraint failed", "ORA-00001: unique constraint violated"},
        {"NOT NULL constraint failed", "ORA-01400: cannot insert NULL"},
        {"no such function", "ORA-00904: invalid identifier"},
        {"syntax error", "ORA-00900: invalid SQL statement"},
    };
    if (message.starts_with("ORA-")) return message;
    for (const auto& [needle, ora] : known)
        if (message.find(needle) != std::string::npos) return std::string(ora) + " (" + message + ")";
    return message;
}

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt_);
        throw DatabaseError(oracleMessage(message));
    }
}

// The objects a statement uses, as SQLite's authorizer reports them while
// it prepares the statement (triggers and views left out: their owner's
// rights apply there): tables by privilege, and DBMS_LOCK for its helpers.
int recordUse(void* target, int action, const char* table, const char* function, const char*, const char* inner) {
    auto& uses = *static_cast<ObjectUses*>(target);
    if (inner != nullptr) return SQLITE_OK;
    if (action == SQLITE_FUNCTION) {
        if (function != nullptr && std::string_view(function).starts_with("ora_user_lock_"))
            uses.emplace("EXECUTE", "SYS.DBMS_LOCK");
        return SQLITE_OK;
    }
    const char* privilege = action == SQLITE_READ     ? "SELECT"
                            : action == SQLITE_INSERT ? "INSERT"
                            : action == SQLITE_UPDATE ? "UPDATE"
                            : action == SQLITE_DELETE ? "DELETE"
                                                      : nullptr;
    if (privilege && table) uses.emplace(privilege, toUpperAscii(table));
    return SQLITE_OK;
}

// Notes the uses of what is prepared while it lives.
class RecordingUses {
public:
    RecordingUses(sqlite3* db, ObjectUses& uses) : db_(db) {
        sqlite3_set_authorizer(db_, &recordUse, &uses);
    }
    ~RecordingUses() { sqlite3_set_authorizer(db_, nullptr, nullptr); }
    RecordingUses(const RecordingUses&) = delete;
    RecordingUses& operator=(const RecordingUses&) = delete;

private:
    sqlite3* db_;
};

// The sequences a translated statement takes, by upper-case name.
void addSequenceUses(const std::string& translated, ObjectUses& uses) {
    if (translated.find("ora_nextval") == std::string::npos && translated.find("ora_currval") == std::string::npos)
        return;
    const auto t = significantTokens(translated);
    for (std::size_t i = 0; i + 2 < t.size(); ++i)
        if ((t[i].is("ora_nextval") || t[i].is("ora_currval")) && t[i + 1].is("(") && t[i + 2].kind == TokenKind::String)
            uses.emplace("SEQUENCE", toUpperAscii(t[i + 2].unquoted()));
}

// Kept apart from initializeCatalog so a database made before they existed
// gains them when it is opened.
constexpr const char* laterCatalog = R"SQLITE(
CREATE TABLE IF NOT EXISTS ora_revoke (role TEXT NOT NULL, privilege TEXT NOT NULL, object TEXT NOT NULL,
                                       PRIMARY KEY (role, privilege, object));
)SQLITE";

// Leaves out what the session may not execute; an older form of the view,
// without that, is replaced when the database is opened.
constexpr const char* allArgumentsMark = "ora_session_user";
constexpr const char* allArgumentsView = R"SQLITE(
CREATE VIEW IF NOT EXISTS ALL_ARGUMENTS AS
WITH RECURSIVE split(name, rest, position, argument) AS (
  SELECT name, parameters || ',', 0, NULL FROM ora_procedure
  UNION ALL
  SELECT name, substr(rest, instr(rest, ',') + 1), position + 1, substr(rest, 1, instr(rest, ',') - 1)
    FROM split WHERE rest <> ''
), named(name, owner, rest, position, argument) AS (
  SELECT name, substr(name, 1, instr(name, '.') - 1), substr(name, instr(name, '.') + 1), position, argument
    FROM split WHERE position > 0 AND argument <> ''
)
SELECT owner AS OWNER,
       CASE WHEN instr(rest, '.') > 0 THEN substr(rest, 1, instr(rest, '.') - 1) END AS PACKAGE_NAME,
       CASE WHEN instr(rest, '.') > 0 THEN substr(rest, instr(rest, '.') + 1) ELSE rest END AS OBJECT_NAME,
       argument AS ARGUMENT_NAME, position AS POSITION, 'IN' AS IN_OUT
  FROM named
 WHERE NOT EXISTS (SELECT 1 FROM ora_revoke r JOIN ora_grant g ON g.role = r.role
                    WHERE g.grantee = ora_session_user() AND r.privilege IN ('EXECUTE', 'ALL')
                      AND upper(r.object) IN (upper(named.name),
                                              upper(owner || '.' || substr(rest, 1, instr(rest, '.') - 1))));
)SQLITE";

struct CloseHandle {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// An open connection with the state of its functions and its prepared
// statements, which outlive the session.
struct IdleHandle {
    std::shared_ptr<void> functionState;
    std::shared_ptr<StatementCache> statements;
    std::unique_ptr<sqlite3, CloseHandle> db;
};

// True while a statement of the connection is half-way through its rows.
bool statementInProgress(sqlite3* db) {
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (sqlite3_stmt_busy(s)) return true;
    return false;
}

// True when the file was deleted or replaced since the handle opened it.
bool hasMoved(sqlite3* db) {
    int moved = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

// Idle connections kept open between sessions: SQLite parses a file's schema
// once per connection, and the server opens a session for every call.
// Bounded per file and in all; the oldest idle handle is closed first.
class HandlePool {
public:
    std::optional<IdleHandle> take(const std::string& file) {
        std::deque<IdleHandle> stale;
        std::lock_guard lock(mutex_);
        for (auto it = idle_.end(); it != idle_.begin();) {
            --it;
            if (it->first != file) continue;
            IdleHandle handle = std::move(it->second);
            idle_.erase(it);
            if (!hasMoved(handle.db.get())) return handle;
            stale.push_back(std::move(handle));
        }
        return std::nullopt;
    }

    void give(const std::string& file, IdleHandle handle) {
        std::optional<IdleHandle> closed;
        std::lock_guard lock(mutex_);
        const auto sameFile = std::count_if(idle_.begin(), idle_.end(), [&](const auto& e) { return e.first == file; });
        if (sameFile >= perFile) return;
        idle_.emplace_back(file, std::move(handle));
        if (idle_.size() > total) {
            closed = std::move(idle_.front().second);
            idle_.pop_front();
        }
    }

    void forget(const std::string& file) {
        std::deque<std::pair<std::string, IdleHandle>> dropped;
        std::lock_guard lock(mutex_);
        for (auto it = idle_.begin(); it != idle_.end();)
            if (it->first == file) {
                dropped.push_back(std::move(*it));
                it = idle_.erase(it);
            } else ++it;
    }

private:
    static constexpr long perFile = 8;
    static constexpr std::size_t total = 32;
    std::mutex mutex_;
    std::deque<std::pair<std::string, IdleHandle>> idle_;  // oldest first
};

// A locked database is waited for as long as a statement may run
// ([Database] QueryTimeout; zero waits without limit).
void waitWhenLocked(sqlite3* db) {
    const auto limit = configuredTimeLimits().query;
    const auto ms = limit.count() > 0 ? std::min<long long>(limit.count() * 1000LL, INT_MAX) : INT_MAX;
    sqlite3_busy_timeout(db, static_cast<int>(ms));
}

HandlePool& handlePool() {
    static HandlePool pool;
    return pool;
}

std::string hashPassword(const std::string& password, const std::string& salt) {
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(salt + password);
    return salt + "$" + Poco::DigestEngine::digestToHex(sha.digest());
}

std::string newSalt() {
    Poco::RandomInputStream random;
    std::string bytes(16, '\0');
    random.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(bytes);
    return Poco::DigestEngine::digestToHex(sha.digest()).substr(0, 32);
}

bool passwordMatches(const std::string& stored, const std::string& password) {
    const auto dollar = stored.find('$');
    return dollar != std::string::npos && hashPassword(password, stored.substr(0, dollar)) == stored;
}

const Value* findParam(const NamedParams& params, const std::string& name) {
    for (const auto& [n, v] : params)
        if (equalsIgnoringCase(n, name)) return &v;
    return nullptr;
}

// Decimal digits become an integer when they have no fraction, else a real.
void bindDecimal(sqlite3_stmt* s, int i, const Decimal& d) {
    if (d.digits.find_first_of(".eE") == std::string::npos) {
        try {
            sqlite3_bind_int64(s, i, std::stoll(d.digits));
            return;
        } catch (const std::exception&) {
        }
    }
    const auto n = parseNumber(d.digits);
    if (!n) throw DatabaseError("ORA-01722: invalid number");
    sqlite3_bind_double(s, i, *n);
}

void bindValue(sqlite3_stmt* s, int i, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) sqlite3_bind_null(s, i);
            else if constexpr (std::is_same_v<T, std::string>) {
                if (v.empty()) sqlite3_bind_null(s, i);  // Oracle's empty string is NULL
                else sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            } else if constexpr (std::is_same_v<T, std::int64_t>) sqlite3_bind_int64(s, i, v);
            else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(s, i, v);
            else if constexpr (std::is_same_v<T, Decimal>) bindDecimal(s, i, v);
            else if constexpr (std::is_same_v<T, DateTime>) {
                const std::string text = canonicalDateText(v);
                sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            } else sqlite3_bind_blob(s, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        },
        value);
}

void bindAll(sqlite3_stmt* s, const NamedParams& params) {
    for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i) {
        const char* name = sqlite3_bind_parameter_name(s, i);
        const Value* v = name ? findParam(params, name + 1) : nullptr;
        if (!v) throw DatabaseError("ORA-01008: not all variables bound");
        bindValue(s, i, *v);
    }
}

// The field type of a declared Oracle column type.
std::optional<FieldType> declaredType(const char* decl) {
    if (!decl) return std::nullopt;
    std::string t = toUpperAscii(decl);
    std::erase(t, ' ');
    const auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("LONG")) return FieldType::Text;
    if (has("DATE") || has("TIMESTAMP")) return FieldType::DateTime;
    if (has("BLOB") || has("RAW")) return FieldType::Binary;
    if (has("FLOAT") || has("DOUBLE") || has("REAL")) return FieldType::Float;
    if (has("INT")) return FieldType::Integer;
    if (has("NUMBER")) {
        // NUMBER(p) and NUMBER(p,0) up to 18 digits are whole numbers.
        int precision = 0, scale = 0;
        const int n = std::sscanf(t.c_str() + t.find("NUMBER"), "NUMBER(%d,%d)", &precision, &scale);
        if (n >= 1 && scale == 0 && precision <= 18) return FieldType::Integer;
    }
    return FieldType::Decimal;
}

// Expressions have no declared type: numbers are Oracle NUMBERs.
FieldType typeOfValue(const Value& v) {
    if (std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v)) return FieldType::Decimal;
    if (std::holds_alternative<Binary>(v)) return FieldType::Binary;
    return FieldType::Text;
}

Value rawCell(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(s, i)};
        case SQLITE_FLOAT: return sqlite3_column_double(s, i);
        case SQLITE_BLOB: {
            const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
            return Binary{std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)))};
        }
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            std::string text(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
            if (text.empty()) return std::monostate{};
            return text;
        }
        default: return std::monostate{};
    }
}

std::string numberText(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return plainDecimal(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return std::get<Binary>(v).bytes;
}

double numberOf(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    const auto n = parseNumber(numberText(v));
    if (!n) throw DatabaseError("ORA-01722: invalid number");
    return *n;
}

Value convert(const Value& raw, FieldType type) {
    if (std::holds_alternative<std::monostate>(raw)) return raw;
    switch (type) {
        case FieldType::Text: return numberText(raw);
        case FieldType::Integer:
            if (const auto* i = std::get_if<std::int64_t>(&raw)) return *i;
            return std::int64_t{std::llround(numberOf(raw))};
        case FieldType::Float: return numberOf(raw);
        case FieldType::Decimal:
            if (std::holds_alternative<std::string>(raw) && !parseNumber(numberText(raw)))
                throw DatabaseError("ORA-01722: invalid number");
            return Decimal{numberText(raw)};
        case FieldType::DateTime: {
            const auto d = parseDateText(numberText(raw));
            if (!d) throw DatabaseError("ORA-01861: literal does not match format string");
            return *d;
        }
        case FieldType::Binary: return Binary{numberText(raw)};
    }
    return raw;
}

// Unquoted labels come back in upper case without blanks, as Oracle reports
// them; labels written in double quotes keep their letters.
std::string oracleLabel(const std::string& name, const std::set<std::string>& quoted) {
    if (quoted.contains(name)) return name;
    std::string out;
    for (const auto& t : tokenize(name))
        if (t.kind != TokenKind::Space) out += t.kind == TokenKind::String ? t.text : t.upper();
    return out;
}

bool sameShape(sqlite3_stmt* s, const std::vector<ColumnShape>& shape) {
    if (static_cast<int>(shape.size()) != sqlite3_column_count(s)) return false;
    for (int i = 0; i < static_cast<int>(shape.size()); ++i) {
        const auto& column = shape[static_cast<std::size_t>(i)];
        const char* name = sqlite3_column_name(s, i);
        const char* declared = sqlite3_column_decltype(s, i);
        if (!name || column.name != name || column.hasDeclared != (declared != nullptr) ||
            (declared && column.declared != declared))
            return false;
    }
    return true;
}

// Labels and declared types of the result columns: the same statement runs
// on every call, so they are worked out once, and again only when SQLite
// names or declares its columns differently (after a schema change).
const std::vector<ColumnShape>& columnShape(sqlite3_stmt* s, CachedStatement& statement) {
    auto& shape = statement.columns;
    if (sameShape(s, shape)) return shape;
    shape.clear();
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
        ColumnShape column;
        const char* name = sqlite3_column_name(s, i);
        if (!name) throw DatabaseError("ORA-04030: out of process memory");
        const char* declared = sqlite3_column_decltype(s, i);
        column.name = name;
        column.hasDeclared = declared != nullptr;
        if (declared) column.declared = declared;
        column.label = oracleLabel(column.name, statement.quoted);
        column.type = declaredType(declared);
        shape.push_back(std::move(column));
    }
    return shape;
}

ResultSet fetchAll(sqlite3* db, sqlite3_stmt* s, CachedStatement& statement, long long& changes) {
    ResultSet result;
    const auto& shape = columnShape(s, statement);
    const int n = static_cast<int>(shape.size());
    std::vector<std::vector<Value>> raw;
    std::vector<std::optional<FieldType>> types;
    types.reserve(shape.size());
    for (const auto& column : shape) types.push_back(column.type);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::vector<Value> row;
        for (int i = 0; i < n; ++i) {
            row.push_back(rawCell(s, i));
            auto& type = types[static_cast<std::size_t>(i)];
            if (!type && !std::holds_alternative<std::monostate>(row.back()))
                type = sqlite3_value_subtype(sqlite3_column_value(s, i)) == dateSubtype ? FieldType::DateTime
                                                                                          : typeOfValue(row.back());
        }
        raw.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db)));
    changes = n == 0 ? sqlite3_changes64(db) : 0;
    for (int i = 0; i < n; ++i)
        result.columns.push_back({shape[static_cast<std::size_t>(i)].label, types[static_cast<std::size_t>(i)].value_or(FieldType::Text)});
    for (auto& row : raw) {
        for (int i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = convert(row[static_cast<std::size_t>(i)], result.columns[static_cast<std::size_t>(i)].type);
        result.rows.push_back(std::move(row));
    }
    return result;
}

std::string passwordToken(const std::vector<Token>& t, std::size_t i, const NamedParams& params) {
    if (i >= t.size()) throw DatabaseError("ORA-00988: missing or invalid password(s)");
    if (t[i].kind == TokenKind::Parameter) {
        const Value* v = findParam(params, t[i].parameterName());
        if (!v || !std::holds_alternative<std::string>(*v)) throw DatabaseError("ORA-01008: not all variables bound");
        return std::get<std::string>(*v);
    }
    return t[i].kind == TokenKind::QuotedName ? t[i].unquoted() : t[i].text;
}

std::size_t afterCreate(const std::vector<Token>& t) {
    return t.size() > 2 && t[1].is("OR") && t[2].is("REPLACE") ? 3 : 1;
}

// "name . name ..." from i up to the first non-name token; returns its end.
std::size_t qualifiedEnd(const std::vector<Token>& t, std::size_t i) {
    if (i >= t.size()) throw DatabaseError("ORA-00900: invalid SQL statement");
    while (i + 2 < t.size() && t[i + 1].is(".")) i += 2;
    return i + 1;
}

// The database holds the outside services' passwords: readable by its
// owner only. SQLite gives its -wal and -shm files the same mode.
void createOwnerOnlyFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw DatabaseError("Cannot create " + file.string() + ": " + std::strerror(errno));
    ::close(fd);
}

}  // namespace

std::filesystem::path embeddedDatabaseFile(const std::filesystem::path& dataFolder, const std::string& database) {
    const bool plain = !database.empty() && database.size() <= 64 && database.front() != '.' &&
                       std::all_of(database.begin(), database.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                       });
    if (!plain) throw DatabaseError(unknownDatabase);
    std::string file = database;
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
    return dataFolder / (file + ".db");
}

EmbeddedDriver::EmbeddedDriver(std::filesystem::path dataFolder) : dataFolder_(std::move(dataFolder)) {}

std::unique_ptr<DriverConnection> EmbeddedDriver::connect(const std::string& database, const std::string& user,
                                                          const std::string& password) {
    const auto file = embeddedDatabaseFile(dataFolder_, database);
    if (!std::filesystem::exists(file)) throw DatabaseError(unknownDatabase);
    return EmbeddedSession::openAs(file, user, password);
}

EmbeddedSession::EmbeddedSession(const std::filesystem::path& file, bool create) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw DatabaseError(std::string(unknownDatabase) + " (" + message + ")");
    }
    waitWhenLocked(db_);
    // WAL with NORMAL sync: a commit no longer waits for the disk.
    sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    // "x" is always a name, as in Oracle, never a string that SQLite guesses.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    functionState_ = registerOracleFunctions(db_);
    cache_ = std::make_shared<StatementCache>();
    if (create) initializeCatalog();
    else upgradeCatalog();
    loadSchemas();
}

// A handle taken from the pool: a new session on a known connection.
EmbeddedSession::EmbeddedSession(sqlite3* db, std::shared_ptr<void> functionState,
                                 std::shared_ptr<StatementCache> cache)
    : functionState_(std::move(functionState)), db_(db), cache_(std::move(cache)) {
    resetOracleSession(functionState_);
}

// Back to the pool only when no transaction or statement is left open on it.
EmbeddedSession::~EmbeddedSession() {
    IdleHandle handle{std::move(functionState_), std::move(cache_), std::unique_ptr<sqlite3, CloseHandle>(db_)};
    if (!poolFile_.empty() && sqlite3_get_autocommit(db_) && !statementInProgress(db_)) {
        resetOracleSession(handle.functionState);  // the session ends here: its user locks go with it
        handlePool().give(poolFile_, std::move(handle));
    }
}

std::unique_ptr<EmbeddedSession> EmbeddedSession::openPooled(const std::filesystem::path& file) {
    auto idle = handlePool().take(file.string());
    auto session = idle ? std::unique_ptr<EmbeddedSession>(new EmbeddedSession(
                              idle->db.release(), std::move(idle->functionState), std::move(idle->statements)))
                        : openAsOwner(file);
    session->poolFile_ = file.string();
    if (idle) waitWhenLocked(session->db_);  // the setting may have changed since
    if (idle) session->refreshSchemas();  // another connection may have changed them
    return session;
}

std::unique_ptr<EmbeddedSession> EmbeddedSession::openAsOwner(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) throw DatabaseError(unknownDatabase);
    return std::unique_ptr<EmbeddedSession>(new EmbeddedSession(file, false));
}

std::unique_ptr<EmbeddedSession> EmbeddedSession::openAs(const std::filesystem::path& file, const std::string& user,
                                                         const std::string& password) {
    if (user.empty()) throw LogonRefused(badLogin);
    if (password.empty()) throw DatabaseError("ORA-01005: null password given; logon denied");
    auto session = openPooled(file);
    session->login(user, password);
    return session;
}

void EmbeddedSession::login(const std::string& user, const std::string& password) {
    sqlite3_stmt* q = cache_->own(db_, "SELECT password_hash FROM ora_user WHERE name = ?1");
    if (q == nullptr) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    const ResetAfterUse reset{q};
    const std::string name = toUpperAscii(user);
    sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) != SQLITE_ROW ||
        !passwordMatches(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), password))
        throw LogonRefused(badLogin);
    user_ = name;
    setOracleSessionUser(functionState_, name);
    loadRevocations();
}

namespace {

// A REVOKE or GRANT by any session of this process is seen by the others
// at their next statement; one made by another program, at their next logon.
// Counting them costs a statement nothing, where asking the database would.
std::atomic<long long> privilegeChanges{0};

}  // namespace

void EmbeddedSession::refreshRevocations() {
    if (!user_.empty() && privilegeChanges.load() != revocationsSeen_) loadRevocations();
}

void EmbeddedSession::loadRevocations() {
    revoked_.clear();
    revocationsSeen_ = privilegeChanges.load();
    sqlite3_stmt* q = cache_->own(db_, "SELECT upper(r.object), r.privilege FROM ora_revoke r "
                                       "JOIN ora_grant g ON g.role = r.role WHERE g.grantee = ?1");
    if (q == nullptr) return;  // a file from before revocations has none
    const ResetAfterUse reset{q};
    sqlite3_bind_text(q, 1, user_.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(q) == SQLITE_ROW) {
        std::string object = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        if (object == "DBMS_LOCK") object = "SYS.DBMS_LOCK";  // the public synonym
        revoked_[object].insert(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
    }
}

void EmbeddedSession::exec(const std::string& sqliteSql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sqliteSql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(oracleMessage(message));
    }
}

void EmbeddedSession::initializeCatalog() {
    // SQLite's own dialect, so not in the delimiter reserved for ERP statements.
    exec(R"SQLITE(
PRAGMA journal_mode = WAL;
CREATE TABLE ora_user (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL);
CREATE TABLE ora_role (name TEXT PRIMARY KEY, password_hash TEXT);
CREATE TABLE ora_grant (role TEXT NOT NULL, grantee TEXT NOT NULL, PRIMARY KEY (role, grantee));
CREATE TABLE ora_sequence (name TEXT PRIMARY KEY, next_value INTEGER NOT NULL, increment INTEGER NOT NULL);
CREATE TABLE ora_procedure (name TEXT PRIMARY KEY, parameters TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE DUAL (DUMMY VARCHAR2(1));
INSERT INTO DUAL VALUES ('X');
)SQLITE");
    exec(laterCatalog);
    exec(allArgumentsView);
}

// A read-only or busy file keeps the catalog it has.
void EmbeddedSession::upgradeCatalog() {
    sqlite3_exec(db_, laterCatalog, nullptr, nullptr, nullptr);
    SqliteStatement view(db_, "SELECT sql FROM sqlite_master WHERE type = 'view' AND name = 'ALL_ARGUMENTS'");
    if (sqlite3_step(view.get()) == SQLITE_ROW &&
        std::strstr(reinterpret_cast<const char*>(sqlite3_column_text(view.get(), 0)), allArgumentsMark) == nullptr) {
        sqlite3_reset(view.get());
        sqlite3_exec(db_, "DROP VIEW ALL_ARGUMENTS", nullptr, nullptr, nullptr);
    }
    sqlite3_reset(view.get());
    sqlite3_exec(db_, allArgumentsView, nullptr, nullptr, nullptr);
}

void EmbeddedSession::loadSchemas() {
    std::set<std::string> schemas;
    SqliteStatement q(db_, "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND instr(name, '.') > 0 "
                     "UNION SELECT name FROM ora_sequence UNION SELECT name FROM ora_procedure");
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
        schemas.insert(name.substr(0, name.find('.')));
    }
    if (schemas != cache_->schemas) cache_->clear();
    cache_->schemas = std::move(schemas);
    cache_->schemaSignature = schemaSignature();
}

// Tables, sequences and procedures are where schema names come from.
std::string EmbeddedSession::schemaSignature() {
    sqlite3_stmt* q = cache_->own(db_, "SELECT (SELECT schema_version FROM pragma_schema_version) || ':' || "
                                       "(SELECT count(*) FROM ora_sequence) || ':' || "
                                       "(SELECT count(*) || ':' || ifnull(max(rowid), 0) FROM ora_procedure)");
    if (q == nullptr) return {};
    const ResetAfterUse reset{q};
    if (sqlite3_step(q) != SQLITE_ROW) return {};
    return reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
}

// The data version moves only when another connection commits: while it
// stands, nothing can have changed the schema names.
void EmbeddedSession::refreshSchemas() {
    const long long version = dataVersion();
    if (version >= 0 && version == cache_->dataVersion) return;
    if (schemaSignature() != cache_->schemaSignature) loadSchemas();
    cache_->dataVersion = version;
}

long long EmbeddedSession::dataVersion() {
    sqlite3_stmt* q = cache_->own(db_, "PRAGMA data_version");
    if (q == nullptr) return -1;
    const ResetAfterUse reset{q};
    return sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
}

ResultSet EmbeddedSession::query(const std::string& sql, const NamedParams& params) {
    return run(sql, params).rows;
}

long long EmbeddedSession::execute(const std::string& sql, const NamedParams& params) {
    return run(sql, params).changes;
}

void EmbeddedSession::beginTransaction() { exec("BEGIN IMMEDIATE"); }

void EmbeddedSession::commit() { exec("COMMIT"); }

void EmbeddedSession::rollback() {
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

void EmbeddedSession::runScript(const std::string& script, const NamedParams& params) {
    const auto statements = splitScript(script);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        try {
            run(statements[i], params);
        } catch (const DatabaseError& e) {
            throw DatabaseError("statement " + std::to_string(i + 1) + ": " + e.what());
        }
    }
}

void EmbeddedSession::prepare(const std::string& sql) {
    const auto t = significantTokens(sql);
    if (t.empty()) return;
    if (t[0].is("BEGIN") || t[0].is("CALL") || t[0].is("EXEC") || t[0].is("EXECUTE")) {
        const std::string name = qualifiedName(std::vector<Token>(t.begin() + 1, t.begin() + static_cast<long>(qualifiedEnd(t, 1))));
        SqliteStatement q(db_, "SELECT 1 FROM ora_procedure WHERE name = ?1");
        sqlite3_bind_text(q.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(q.get()) != SQLITE_ROW)
            throw DatabaseError("ORA-06550: PLS-00201: identifier '" + name + "' must be declared");
        checkExecute(name);
        return;
    }
    SqliteStatement(db_, translateStatement(sql, cache_->schemas));
}

CachedStatement& EmbeddedSession::cached(const std::string& sql) {
    if (auto* known = cache_->find(sql)) return *known;
    auto entry = std::make_unique<CachedStatement>();
    entry->tokens = significantTokens(sql);
    const auto& t = entry->tokens;
    if (!t.empty() && isSpecial(t)) {
        entry->special = true;
    } else if (!t.empty()) {
        const std::string translated = translateStatement(sql, cache_->schemas);
        {
            const RecordingUses recording(db_, entry->uses);
            SqliteStatement statement(db_, translated);
            std::swap(entry->prepared, statement.handle());
        }
        addSequenceUses(translated, entry->uses);
        entry->changesSchema = t[0].is("CREATE") || t[0].is("DROP");
        entry->takesNextval = translated.find("ora_nextval") != std::string::npos;
        entry->quoted = quotedNames(sql);
    }
    return cache_->add(sql, std::move(entry));
}

EmbeddedSession::Outcome EmbeddedSession::run(const std::string& sql, const NamedParams& params) {
    const auto& statement = cached(sql);
    if (statement.tokens.empty()) return {};
    if (statement.special) {
        const auto tokens = statement.tokens;  // the run may start the cache over
        runSpecial(sql, tokens, params);
        return {};
    }
    checkPrivileges(statement.uses);
    const bool changesSchema = statement.changesSchema;
    const auto table = definedTable(statement.tokens);
    auto outcome = runTranslated(sql, params);
    if (changesSchema) loadSchemas();
    if (table && deferRules_) rulesPending_.push_back(*table);
    else if (table) enforceColumnRules(db_, *table);
    return outcome;
}

EmbeddedSession::Outcome EmbeddedSession::runTranslated(const std::string& oracleSql, const NamedParams& params) {
    auto& statement = cached(oracleSql);
    sqlite3_stmt* s = statement.prepared;
    if (s == nullptr) throw DatabaseError("ORA-00900: invalid SQL statement");
    const ResetAfterUse reset{s};
    bindAll(s, params);
    // A query that takes NEXTVAL writes: it takes the write lock up front,
    // where a waiting writer is retried, instead of failing half-way.
    const bool writingQuery = statement.takesNextval && sqlite3_get_autocommit(db_);
    if (writingQuery) exec("BEGIN IMMEDIATE");
    Outcome outcome;
    try {
        outcome.rows = fetchAll(db_, s, statement, outcome.changes);
    } catch (...) {
        if (writingQuery) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (writingQuery) {
        sqlite3_reset(s);
        exec("COMMIT");
    }
    return outcome;
}

bool EmbeddedSession::isSpecial(const std::vector<Token>& t) {
    const auto at = [&](std::size_t i, const char* w) { return i < t.size() && t[i].is(w); };
    return (at(0, "SET") && at(1, "ROLE")) || at(0, "BEGIN") || at(0, "CALL") || at(0, "EXEC") ||
           at(0, "EXECUTE") || at(0, "COMMIT") || at(0, "ROLLBACK") ||
           ((at(0, "CREATE") || at(0, "DROP")) && at(1, "SEQUENCE")) || (at(0, "CREATE") && at(afterCreate(t), "PROCEDURE")) ||
           ((at(0, "CREATE") || at(0, "ALTER")) && (at(1, "USER") || at(1, "ROLE"))) || at(0, "GRANT") ||
           at(0, "REVOKE") || at(0, "EXPLAIN");
}

void EmbeddedSession::runSpecial(const std::string& sql, const std::vector<Token>& t, const NamedParams& params) {
    const auto at = [&](std::size_t i, const char* w) { return i < t.size() && t[i].is(w); };
    if (at(0, "SET") && at(1, "ROLE")) setRole(t, params);
    else if (at(0, "BEGIN") || at(0, "CALL") || at(0, "EXEC") || at(0, "EXECUTE")) callProcedure(sql, params);
    else if (at(0, "COMMIT") || at(0, "ROLLBACK")) return;  // transactions are begun and ended by the connection
    else if ((at(0, "CREATE") || at(0, "ALTER")) && (at(1, "USER") || at(1, "ROLE"))) createPrincipal(t, params);
    else if (at(0, "GRANT")) grant(t);
    else if (at(0, "REVOKE")) revoke(t);
    else if (at(0, "EXPLAIN")) explainPlan(sql, t);
    else {
        // Procedures and sequences bring schema names of their own.
        if (at(0, "DROP")) dropSequence(t);
        else if (at(1, "SEQUENCE")) createSequence(t);
        else createProcedure(sql);
        loadSchemas();
    }
}

// SET ROLE name IDENTIFIED BY password. The messages never carry the password.
void EmbeddedSession::setRole(const std::vector<Token>& t, const NamedParams& params) {
    if (t.size() < 6 || !t[3].is("IDENTIFIED") || !t[4].is("BY"))
        throw DatabaseError("ORA-00922: missing or invalid option");
    if (t.size() > 6) throw DatabaseError("ORA-00933: SQL command not properly ended");
    const std::string role = identifierName(t[2]);
    const std::string password = passwordToken(t, 5, params);
    sqlite3_stmt* q = cache_->own(db_, "SELECT password_hash, (SELECT count(*) FROM ora_grant g WHERE g.role = r.name AND "
                                       "g.grantee = ?2) FROM ora_role r WHERE name = ?1");
    if (q == nullptr) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    const ResetAfterUse reset{q};
    sqlite3_bind_text(q, 1, role.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, user_.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) != SQLITE_ROW || (!user_.empty() && sqlite3_column_int(q, 1) == 0))
        throw DatabaseError("ORA-01924: role '" + role + "' not granted or does not exist");
    const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    if (stored && !passwordMatches(stored, password))
        throw DatabaseError("ORA-01979: missing or invalid password for role '" + role + "'");
}

void EmbeddedSession::createPrincipal(const std::vector<Token>& t, const NamedParams& params) {
    if (t.size() < 3) throw DatabaseError("ORA-00922: missing or invalid option");
    const bool isUser = t[1].is("USER");
    const std::string name = identifierName(t[2]);
    const bool hasPassword = t.size() > 4 && t[3].is("IDENTIFIED") && t[4].is("BY");
    if (isUser && !hasPassword) throw DatabaseError("ORA-00988: missing or invalid password(s)");
    const std::string hash = hasPassword ? hashPassword(passwordToken(t, 5, params), newSalt()) : std::string();
    SqliteStatement s(db_, std::string("INSERT OR REPLACE INTO ") + (isUser ? "ora_user" : "ora_role") +
                         " (name, password_hash) VALUES (?1, ?2)");
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (hash.empty()) sqlite3_bind_null(s.get(), 2);
    else sqlite3_bind_text(s.get(), 2, hash.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
}

// GRANT role TO user; GRANT privilege[, ...] ON object TO role gives back
// what was revoked (every role holds every other privilege).
void EmbeddedSession::grant(const std::vector<Token>& t) {
    if (t.size() != 4 || !t[2].is("TO")) {
        grantObjectPrivileges(t);
        return;
    }
    SqliteStatement s(db_, "INSERT OR IGNORE INTO ora_grant (role, grantee) VALUES (?1, ?2)");
    const std::string role = identifierName(t[1]), grantee = identifierName(t[3]);
    sqlite3_bind_text(s.get(), 1, role.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, grantee.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
}

namespace {

struct ObjectPrivileges {
    std::vector<std::string> privileges;  // upper case
    std::string object, role;
};

// privilege[, ...] ON object FROM|TO role
ObjectPrivileges objectPrivileges(const std::vector<Token>& t, const char* direction) {
    std::size_t on = 1;
    while (on < t.size() && !t[on].is("ON")) ++on;
    if (on + 1 >= t.size()) throw DatabaseError("ORA-00969: missing ON keyword");
    const std::size_t end = qualifiedEnd(t, on + 1);
    if (end + 1 >= t.size() || !t[end].is(direction))
        throw DatabaseError(std::string(direction) == "FROM" ? "ORA-00996: missing FROM keyword"
                                                             : "ORA-00905: missing keyword");
    ObjectPrivileges found;
    found.object = qualifiedName(std::vector<Token>(t.begin() + static_cast<long>(on + 1), t.begin() + static_cast<long>(end)));
    found.role = identifierName(t[end + 1]);
    for (std::size_t i = 1; i < on; ++i)
        if (!t[i].is(",")) found.privileges.push_back(t[i].upper());
    return found;
}

}  // namespace

// GRANT privilege[, ...] ON object TO role gives back what was revoked;
// system privileges are accepted and ignored.
void EmbeddedSession::grantObjectPrivileges(const std::vector<Token>& t) {
    if (std::none_of(t.begin(), t.end(), [](const Token& k) { return k.is("ON"); })) return;
    const auto granted = objectPrivileges(t, "TO");
    SqliteStatement s(db_, "DELETE FROM ora_revoke WHERE role = ?1 AND upper(object) = upper(?2) "
                           "AND (privilege = ?3 OR ?3 = 'ALL')");
    for (const auto& privilege : granted.privileges) {
        sqlite3_reset(s.get());
        sqlite3_bind_text(s.get(), 1, granted.role.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 2, granted.object.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 3, privilege.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    }
    ++privilegeChanges;
}

// REVOKE role FROM user; REVOKE privilege[, ...] ON object FROM role: the
// role keeps every other privilege. Its sessions are refused what it lost,
// as Oracle refuses it: when a statement runs and when it is explained
// (EXPLAIN PLAN FOR, the form that proves a login's statements before they
// run).
void EmbeddedSession::revoke(const std::vector<Token>& t) {
    // REVOKE role FROM user
    if (t.size() == 4 && t[2].is("FROM")) {
        SqliteStatement s(db_, "DELETE FROM ora_grant WHERE role = ?1 AND grantee = ?2");
        const std::string role = identifierName(t[1]), grantee = identifierName(t[3]);
        sqlite3_bind_text(s.get(), 1, role.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 2, grantee.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
        return;
    }
    const auto revoked = objectPrivileges(t, "FROM");
    for (const auto& privilege : revoked.privileges) {
        SqliteStatement s(db_, "INSERT OR IGNORE INTO ora_revoke (role, privilege, object) VALUES (?1, ?2, ?3)");
        sqlite3_bind_text(s.get(), 1, revoked.role.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 2, privilege.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 3, revoked.object.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    }
    ++privilegeChanges;
}

// EXPLAIN PLAN FOR statement: the statement is translated and prepared,
// never run, and checked against the privileges revoked from the logged-in
// user's roles. Nothing is written: there is no plan table to fill.
void EmbeddedSession::explainPlan(const std::string& sql, const std::vector<Token>& t) {
    if (t.size() < 4 || !t[1].is("PLAN")) throw DatabaseError("ORA-00905: missing keyword");
    std::size_t forAt = 2;
    if (t[2].is("SET")) {  // SET STATEMENT_ID = 'x'
        while (forAt < t.size() && !t[forAt].is("FOR")) ++forAt;
    }
    if (forAt + 1 >= t.size() || !t[forAt].is("FOR")) throw DatabaseError("ORA-00905: missing keyword");
    // The statement's own text: everything after the FOR token.
    const auto all = tokenize(sql);
    std::size_t seen = 0, from = 0;
    for (; from < all.size(); ++from)
        if (!all[from].isBlank() && seen++ == forAt) break;
    const std::string inner = joinTokens(std::vector<Token>(all.begin() + static_cast<long>(from + 1), all.end()));
    const auto innerTokens = significantTokens(inner);
    if (isSpecial(innerTokens)) throw DatabaseError("ORA-00905: missing keyword");

    // A sequence is looked up only when it is taken; Oracle's parse finds a
    // missing one, so this does too.
    const auto& statement = cached(inner);
    for (const auto& [privilege, object] : statement.uses) {
        if (privilege != "SEQUENCE") continue;
        SqliteStatement known(db_, "SELECT 1 FROM ora_sequence WHERE upper(name) = ?1");
        sqlite3_bind_text(known.get(), 1, object.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(known.get()) != SQLITE_ROW) throw DatabaseError("ORA-02289: sequence does not exist");
    }
    checkPrivileges(statement.uses);
}

// Every privilege gone from a table reads as a table that does not exist,
// and a package not executable as a name not known, as Oracle reports them.
void EmbeddedSession::checkPrivileges(const ObjectUses& uses) {
    refreshRevocations();
    if (revoked_.empty() || definerRights_) return;
    for (const auto& [privilege, object] : uses) {
        const auto found = revoked_.find(object);
        if (found == revoked_.end()) continue;
        const auto& gone = found->second;
        const bool all = gone.contains("ALL");
        if (privilege == "SEQUENCE") {
            if (all || gone.contains("SELECT")) throw DatabaseError("ORA-02289: sequence does not exist");
        } else if (privilege == "EXECUTE") {
            if (all || gone.contains("EXECUTE")) throw DatabaseError("ORA-00904: \"" + object + "\": invalid identifier");
        } else if (all || (gone.contains("SELECT") && gone.contains("INSERT") && gone.contains("UPDATE") &&
                           gone.contains("DELETE"))) {
            throw DatabaseError("ORA-00942: table or view does not exist");
        } else if (gone.contains(privilege)) {
            throw DatabaseError("ORA-01031: insufficient privileges");
        }
    }
}

// A procedure, or its package, that the session may not execute.
void EmbeddedSession::checkExecute(const std::string& procedure) {
    refreshRevocations();
    if (revoked_.empty() || definerRights_) return;
    const std::string name = toUpperAscii(procedure);
    std::vector<std::string> holders{name};  // the procedure, its package, its schema
    for (auto dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1))
        holders.push_back(name.substr(0, dot));
    for (const auto& holder : holders) {
        const auto found = revoked_.find(holder);
        if (found != revoked_.end() && (found->second.contains("EXECUTE") || found->second.contains("ALL")))
            throw DatabaseError("ORA-06550: PLS-00201: identifier '" + procedure + "' must be declared");
    }
}

// CREATE SEQUENCE name [START WITH n] [INCREMENT BY n]
void EmbeddedSession::createSequence(const std::vector<Token>& t) {
    const std::size_t end = qualifiedEnd(t, 2);
    const std::string name = qualifiedName(std::vector<Token>(t.begin() + 2, t.begin() + static_cast<long>(end)));
    long long start = 1, increment = 1;
    for (std::size_t i = end; i + 2 < t.size(); ++i) {
        if (t[i].is("START") && t[i + 1].is("WITH")) start = std::stoll(t[i + 2].text);
        if (t[i].is("INCREMENT") && t[i + 1].is("BY")) increment = std::stoll(t[i + 2].text);
    }
    SqliteStatement s(db_, "INSERT INTO ora_sequence (name, next_value, increment) VALUES (?1, ?2, ?3)");
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, start);
    sqlite3_bind_int64(s.get(), 3, increment);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError("ORA-00955: name is already used by an existing object");
}

// DROP SEQUENCE name
void EmbeddedSession::dropSequence(const std::vector<Token>& t) {
    const std::size_t end = qualifiedEnd(t, 2);
    if (end != t.size()) throw DatabaseError("ORA-00933: SQL command not properly ended");
    const std::string name = qualifiedName(std::vector<Token>(t.begin() + 2, t.end()));
    SqliteStatement s(db_, "DELETE FROM ora_sequence WHERE name = ?1");
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    if (sqlite3_changes(db_) == 0) throw DatabaseError("ORA-02289: sequence does not exist");
}

// CREATE [OR REPLACE] PROCEDURE name (p1 [IN] [type], ...) AS|IS [BEGIN] statements; [END;]
void EmbeddedSession::createProcedure(const std::string& sql) {
    const auto all = tokenize(sql);
    std::vector<Token> t;
    std::vector<std::size_t> position;  // index of each significant token in `all`
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!all[i].isBlank()) {
            t.push_back(all[i]);
            position.push_back(i);
        }
    std::size_t i = afterCreate(t) + 1;
    const std::size_t nameEnd = qualifiedEnd(t, i);
    const std::string name = qualifiedName(std::vector<Token>(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(nameEnd)));
    std::string parameters;
    i = nameEnd;
    if (i < t.size() && t[i].is("(")) {
        bool expectName = true;
        for (++i; i < t.size() && !t[i].is(")"); ++i) {
            if (t[i].is(",")) expectName = true;
            else if (expectName) {
                parameters += (parameters.empty() ? "" : ",") + t[i].upper();
                expectName = false;
            }
        }
        ++i;
    }
    if (i >= t.size() || !(t[i].is("AS") || t[i].is("IS"))) throw DatabaseError("PLS-00103: expected AS or IS");
    std::size_t bodyStart = i + 1, bodyEnd = t.size();
    if (bodyStart < t.size() && t[bodyStart].is("BEGIN")) {
        ++bodyStart;
        const auto end = std::find_if(t.rbegin(), t.rend(), [](const Token& k) { return k.is("END"); });
        if (end != t.rend()) bodyEnd = static_cast<std::size_t>(t.rend() - end) - 1;
    }
    const std::string body = bodyStart < bodyEnd ? joinTokens(std::vector<Token>(
                                                       all.begin() + static_cast<long>(position[bodyStart]),
                                                       all.begin() + static_cast<long>(position[bodyEnd - 1] + 1)))
                                                 : std::string();
    SqliteStatement s(db_, "INSERT OR REPLACE INTO ora_procedure (name, parameters, body) VALUES (?1, ?2, ?3)");
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, parameters.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 3, body.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
}

// BEGIN name(arg, ...); END; (or CALL/EXEC name(...)) - the arguments are evaluated in one SELECT,
// then the procedure's statements run with them bound by parameter name.
void EmbeddedSession::callProcedure(const std::string& sql, const NamedParams& params) {
    const auto t = significantTokens(sql);
    const std::size_t nameEnd = qualifiedEnd(t, 1);
    const std::string name = qualifiedName(std::vector<Token>(t.begin() + 1, t.begin() + static_cast<long>(nameEnd)));
    checkExecute(name);
    std::string arguments;
    std::size_t i = nameEnd;
    if (i < t.size() && t[i].is("(")) {
        int depth = 0;
        for (; i < t.size(); ++i) {
            if (t[i].is("(")) ++depth;
            if (t[i].is(")") && --depth == 0) break;
            if (i > nameEnd) arguments += t[i].text + " ";
        }
    }
    SqliteStatement q(db_, "SELECT parameters, body FROM ora_procedure WHERE name = ?1");
    sqlite3_bind_text(q.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q.get()) != SQLITE_ROW)
        throw DatabaseError("ORA-06550: PLS-00201: identifier '" + name + "' must be declared");
    const std::string parameters = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
    const std::string body = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1));
    // Ends the lookup's read transaction: a body that writes must start a
    // write transaction of its own (which waits for other writers) instead
    // of upgrading a read snapshot that another session may have outdated.
    sqlite3_reset(q.get());

    std::vector<std::string> names;
    for (std::size_t p = 0; !parameters.empty() && p != std::string::npos;) {
        const auto comma = parameters.find(',', p);
        names.push_back(parameters.substr(p, comma == std::string::npos ? comma : comma - p));
        p = comma == std::string::npos ? comma : comma + 1;
    }
    NamedParams bound;
    if (!arguments.empty()) {
        const ResultSet values = runTranslated("SELECT " + arguments + " FROM DUAL", params).rows;
        if (values.columns.size() != names.size())
            throw DatabaseError("ORA-06550: PLS-00306: wrong number or types of arguments in call to '" + name + "'");
        for (std::size_t k = 0; k < names.size(); ++k) bound.emplace_back(names[k], values.rows.at(0)[k]);
    } else if (!names.empty()) {
        throw DatabaseError("ORA-06550: PLS-00306: wrong number or types of arguments in call to '" + name + "'");
    }
    // Definer's rights: the body runs with its owner's privileges, not the caller's.
    struct Restore {
        bool& flag;
        bool before;
        ~Restore() { flag = before; }
    } restore{definerRights_, std::exchange(definerRights_, true)};
    for (const auto& statement : splitScript(body)) run(statement, bound);
}

void createEmbeddedDatabase(const std::filesystem::path& dataFolder, const std::string& database,
                            const std::filesystem::path& schemaFolder, bool withSample, const NamedParams& params) {
    const auto file = embeddedDatabaseFile(dataFolder, database);
    if (std::filesystem::exists(file)) throw DatabaseError("Database " + database + " already exists: " + file.string());
    std::vector<std::filesystem::path> schema, sample;
    if (!std::filesystem::is_directory(schemaFolder))
        throw DatabaseError("Schema folder not found: " + schemaFolder.string());
    for (const auto& entry : std::filesystem::directory_iterator(schemaFolder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".sql")) continue;
        (name.ends_with(".sample.sql") ? sample : schema).push_back(entry.path());
    }
    std::sort(schema.begin(), schema.end());
    std::sort(sample.begin(), sample.end());
    if (withSample) schema.insert(schema.end(), sample.begin(), sample.end());

    std::filesystem::create_directories(dataFolder);
    handlePool().forget(file.string());
    createOwnerOnlyFile(file);
    try {
        EmbeddedSession session(file, true);
        // The column rules go on once the scripts ran, checking the rows
        // they wrote: a table's rules cost each new statement on it a
        // moment to prepare, and the sample data's statements are all new.
        session.deferRules_ = true;
        for (const auto& script : schema) {
            std::ifstream in(script);
            std::stringstream text;
            text << in.rdbuf();
            try {
                session.runScript(text.str(), params);
            } catch (const DatabaseError& e) {
                throw DatabaseError(script.filename().string() + ", " + e.what());
            }
        }
        session.beginTransaction();
        for (const auto& table : session.rulesPending_) enforceColumnRules(session.db_, table);
        session.commit();
    } catch (...) {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
        throw;
    }
}

}  // namespace molvanta::db
