/*
 * Opens SQLite files as Oracle-like sessions and runs Oracle-dialect statements on them. A session
 * either opens a new handle or takes an idle one from the pool, and gives it back on close when
 * nothing is left open. Each statement goes through run, which takes its cached entry (tokens,
 * translation, prepared handle, object uses). Statements SQLite has no form for go to runSpecial;
 * the rest are checked against privileges and executed by runTranslated. The upper-case schema
 * names steer the bridge's translation. They are reloaded after schema changes and re-checked when
 * a pooled handle is reused, and the statement cache is cleared whenever that set changes.
 */
#include "db/embedded/embedded_driver.h"

#include "db/database_errors.h"
#include "db/driver_config.h"
#include "db/embedded/column_rules.h"
#include "db/embedded/embedded_bridge.h"
#include "db/embedded/embedded_functions.h"
#include "db/embedded/embedded_handle_pool.h"
#include "db/embedded/embedded_privileges.h"
#include "db/embedded/embedded_session_common.h"
#include "db/embedded/embedded_values.h"
#include "db/embedded/sql_script.h"

#include <sqlite3.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace molvanta::db {

EmbeddedDriver::EmbeddedDriver(std::filesystem::path dataFolder) : dataFolder_(std::move(dataFolder)) {}

void registerEmbeddedEngine() {
    // embeddedDataFolder() is read each time the factory makes a driver, not once at registration.
    registerEngine("embedded", [] { return std::make_shared<EmbeddedDriver>(embeddedDataFolder()); });
}

std::unique_ptr<DriverConnection> EmbeddedDriver::connect(const std::string& database, const std::string& user,
                                                          const std::string& password) {
    // A name that is not a plain name is refused here, before any file is touched.
    const auto file = embeddedDatabaseFile(dataFolder_, database);
    // connect never creates a database: a missing file gives the same error as a bad name.
    if (!std::filesystem::exists(file)) throw DatabaseError(unknownDatabase);
    return EmbeddedSession::openAs(file, user, password);
}

EmbeddedSession::EmbeddedSession(const std::filesystem::path& file, bool create) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    // On failure SQLite may still hand back a handle that holds the error text; it is read and
    // then closed, and db_ is cleared so the destructor's handle owns nothing.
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
    // The cache must exist before loadSchemas, which prepares its signature query through
    // cache_->own.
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
    // The function state came from the previous session on this handle; resetting it starts this
    // session fresh.
    resetOracleSession(functionState_);
}

// Back to the pool only when no transaction or statement is left open on it.
EmbeddedSession::~EmbeddedSession() {
    // The handle is built in every case: when it is not given back, it goes out of scope here,
    // closing the connection and dropping its cache.
    IdleHandle handle{std::move(functionState_), std::move(cache_), std::unique_ptr<sqlite3, CloseHandle>(db_)};
    if (!poolFile_.empty() && sqlite3_get_autocommit(db_) && !statementInProgress(db_)) {
        resetOracleSession(handle.functionState);  // the session ends here: its user locks go with it
        handlePool().give(poolFile_, std::move(handle));
    }
}

std::unique_ptr<EmbeddedSession> EmbeddedSession::openPooled(const std::filesystem::path& file) {
    auto idle = handlePool().take(file.string());
    // The pooled handle brings the function state and statement cache it was built with; without
    // an idle handle, a new owner session opens the file.
    auto session = idle ? std::unique_ptr<EmbeddedSession>(new EmbeddedSession(
                              idle->db.release(), std::move(idle->functionState), std::move(idle->statements)))
                        : openAsOwner(file);
    session->poolFile_ = file.string();
    if (idle) waitWhenLocked(session->db_);  // the setting may have changed since
    // A reused handle checks its cached schema names against the file, since another connection
    // may have changed them.
    if (idle) session->refreshSchemas();  // another connection may have changed them
    return session;
}

std::unique_ptr<EmbeddedSession> EmbeddedSession::openAsOwner(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) throw DatabaseError(unknownDatabase);
    return std::unique_ptr<EmbeddedSession>(new EmbeddedSession(file, false));
}

std::unique_ptr<EmbeddedSession> EmbeddedSession::openAs(const std::filesystem::path& file, const std::string& user,
                                                         const std::string& password) {
    // An empty user is refused as a bad login, while an empty password gets Oracle's null-password
    // error.
    if (user.empty()) throw LogonRefused(badLogin);
    if (password.empty()) throw DatabaseError("ORA-01005: null password given; logon denied");
    auto session = openPooled(file);
    session->login(user, password);
    return session;
}

void EmbeddedSession::exec(const std::string& sqliteSql) {
    char* error = nullptr;
    // SQLite's message goes through oracleMessage, so callers see Oracle-style errors.
    if (sqlite3_exec(db_, sqliteSql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(oracleMessage(message));
    }
}

void EmbeddedSession::loadSchemas() {
    std::set<std::string> schemas;
    // Qualified tables and views, and every sequence and procedure name, give schemas. The text
    // before the first dot is kept: "VORTEQ_PEC.ORDERS" gives "VORTEQ_PEC", and a name without a
    // dot is kept whole.
    SqliteStatement q(db_, "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND instr(name, '.') > 0 "
                     "UNION SELECT name FROM ora_sequence UNION SELECT name FROM ora_procedure");
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
        schemas.insert(name.substr(0, name.find('.')));
    }
    // Cached translations were made with the old schema set, so they are dropped only when the set
    // differs.
    if (schemas != cache_->schemas) cache_->clear();
    cache_->schemas = std::move(schemas);
    cache_->schemaSignature = schemaSignature();
}

// Tables, sequences and procedures are where schema names come from.
std::string EmbeddedSession::schemaSignature() {
    // The signature joins the schema version, the sequence count, and the procedure count with its
    // highest rowid, e.g. "12:3:4:7". DDL, CREATE/DROP SEQUENCE and CREATE PROCEDURE therefore
    // each change it.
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
    // A failed read (-1) never counts as unchanged, so the signature is checked again.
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
    // Only rolls back when a transaction is open; ROLLBACK in autocommit mode would raise an
    // error.
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

void EmbeddedSession::runScript(const std::string& script, const NamedParams& params) {
    const auto statements = splitScript(script);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        try {
            run(statements[i], params);
        } catch (const DatabaseError& e) {
            // Statement numbers count from 1, in the order splitScript returned them.
            throw DatabaseError("statement " + std::to_string(i + 1) + ": " + e.what());
        }
    }
}

void EmbeddedSession::prepare(const std::string& sql) {
    const auto t = significantTokens(sql);
    if (t.empty()) return;
    // A procedure call is not translated: the qualified name after the keyword must be in
    // ora_procedure, and the session must be allowed to execute it.
    if (t[0].is("BEGIN") || t[0].is("CALL") || t[0].is("EXEC") || t[0].is("EXECUTE")) {
        const std::string name = qualifiedName(std::vector<Token>(t.begin() + 1, t.begin() + static_cast<long>(qualifiedEnd(t, 1))));
        SqliteStatement q(db_, "SELECT 1 FROM ora_procedure WHERE name = ?1");
        sqlite3_bind_text(q.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(q.get()) != SQLITE_ROW)
            throw DatabaseError("ORA-06550: PLS-00201: identifier '" + name + "' must be declared");
        checkExecute(name);
        return;
    }
    // The translated text is prepared and then discarded at once; only its preparation is wanted.
    SqliteStatement(db_, translateStatement(sql, cache_->schemas));
}

CachedStatement& EmbeddedSession::cached(const std::string& sql) {
    if (auto* known = cache_->find(sql)) return *known;
    auto entry = std::make_unique<CachedStatement>();
    entry->tokens = significantTokens(sql);
    const auto& t = entry->tokens;
    // Special statements keep only their tokens; they have no translation or prepared handle.
    if (!t.empty() && isSpecial(t)) {
        entry->special = true;
    } else if (!t.empty()) {
        const std::string translated = translateStatement(sql, cache_->schemas);
        {
            // While the statement is prepared, RecordingUses collects the objects it touches into
            // entry->uses, which checkPrivileges later reads.
            const RecordingUses recording(db_, entry->uses);
            SqliteStatement statement(db_, translated);
            // The swap moves the prepared handle into the entry, leaving the temporary statement
            // with what the entry held.
            std::swap(entry->prepared, statement.handle());
        }
        addSequenceUses(translated, entry->uses);
        entry->changesSchema = t[0].is("CREATE") || t[0].is("DROP");
        // Found by searching the translated text, so any ora_nextval call marks the statement as
        // one that writes.
        entry->takesNextval = translated.find("ora_nextval") != std::string::npos;
        entry->quoted = quotedNames(sql);
    }
    return cache_->add(sql, std::move(entry));
}

EmbeddedSession::Outcome EmbeddedSession::run(const std::string& sql, const NamedParams& params) {
    const auto& statement = cached(sql);
    if (statement.tokens.empty()) return {};
    if (statement.special) {
        // `statement` refers into the cache, which the special run may clear.
        const auto tokens = statement.tokens;  // the run may start the cache over
        runSpecial(sql, tokens, params);
        return {};
    }
    checkPrivileges(statement.uses);
    // Read before running: loadSchemas may clear the cache and leave `statement` dangling.
    const bool changesSchema = statement.changesSchema;
    const auto table = definedTable(statement.tokens);
    auto outcome = runTranslated(sql, params);
    // CREATE or DROP may add or remove schema names, so they are read again right after the run.
    if (changesSchema) loadSchemas();
    // While the database is being created, tables are only collected; createEmbeddedDatabase
    // applies their rules once the scripts have run.
    if (table && deferRules_) rulesPending_.push_back(*table);
    else if (table) enforceColumnRules(db_, *table);
    return outcome;
}

EmbeddedSession::Outcome EmbeddedSession::runTranslated(const std::string& oracleSql, const NamedParams& params) {
    auto& statement = cached(oracleSql);
    sqlite3_stmt* s = statement.prepared;
    // No prepared handle means the text did not translate into a statement.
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
        // The implicit transaction is undone before the error passes on, so the handle returns to
        // autocommit.
        if (writingQuery) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (writingQuery) {
        // Reset first, so the statement is no longer running when COMMIT executes; ResetAfterUse
        // would reset it later anyway.
        sqlite3_reset(s);
        exec("COMMIT");
    }
    return outcome;
}

bool EmbeddedSession::isSpecial(const std::vector<Token>& t) {
    const auto at = [&](std::size_t i, const char* w) { return i < t.size() && t[i].is(w); };
    // CREATE PROCEDURE is detected at afterCreate(t), not at index 1, unlike the other CREATE
    // forms.
    return (at(0, "SET") && at(1, "ROLE")) || at(0, "BEGIN") || at(0, "CALL") || at(0, "EXEC") ||
           at(0, "EXECUTE") || at(0, "COMMIT") || at(0, "ROLLBACK") ||
           ((at(0, "CREATE") || at(0, "DROP")) && at(1, "SEQUENCE")) || (at(0, "CREATE") && at(afterCreate(t), "PROCEDURE")) ||
           ((at(0, "CREATE") || at(0, "ALTER")) && (at(1, "USER") || at(1, "ROLE"))) || at(0, "GRANT") ||
           at(0, "REVOKE") || at(0, "EXPLAIN");
}

void EmbeddedSession::runSpecial(const std::string& sql, const std::vector<Token>& t, const NamedParams& params) {
    const auto at = [&](std::size_t i, const char* w) { return i < t.size() && t[i].is(w); };
    // The order of tests matches isSpecial, so the final else sees only CREATE/DROP SEQUENCE and
    // CREATE PROCEDURE.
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

// CREATE SEQUENCE name [START WITH n] [INCREMENT BY n]
void EmbeddedSession::createSequence(const std::vector<Token>& t) {
    const std::size_t end = qualifiedEnd(t, 2);
    const std::string name = qualifiedName(std::vector<Token>(t.begin() + 2, t.begin() + static_cast<long>(end)));
    long long start = 1, increment = 1;
    // Options are scanned after the name, and a later clause overrides an earlier one. CREATE
    // SEQUENCE s.q START WITH 100 INCREMENT BY 5 gives start 100, increment 5; std::stoll throws
    // on a value that is not a number.
    for (std::size_t i = end; i + 2 < t.size(); ++i) {
        if (t[i].is("START") && t[i + 1].is("WITH")) start = std::stoll(t[i + 2].text);
        if (t[i].is("INCREMENT") && t[i + 1].is("BY")) increment = std::stoll(t[i + 2].text);
    }
    SqliteStatement s(db_, "INSERT INTO ora_sequence (name, next_value, increment) VALUES (?1, ?2, ?3)");
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, start);
    sqlite3_bind_int64(s.get(), 3, increment);
    // Any failed insert, such as a duplicate name hitting the primary key, is reported as
    // ORA-00955.
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError("ORA-00955: name is already used by an existing object");
}

// DROP SEQUENCE name
void EmbeddedSession::dropSequence(const std::vector<Token>& t) {
    const std::size_t end = qualifiedEnd(t, 2);
    // Anything after the name is refused.
    if (end != t.size()) throw DatabaseError("ORA-00933: SQL command not properly ended");
    const std::string name = qualifiedName(std::vector<Token>(t.begin() + 2, t.end()));
    SqliteStatement s(db_, "DELETE FROM ora_sequence WHERE name = ?1");
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    // The delete succeeds even when no row matches, so zero changes is what shows the sequence did
    // not exist.
    if (sqlite3_changes(db_) == 0) throw DatabaseError("ORA-02289: sequence does not exist");
}

}  // namespace molvanta::db
