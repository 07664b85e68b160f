#include "db/odbc_driver.h"

#include "common/call_thread.h"
#include "db/database_errors.h"
#include "db/sign_in_guard.h"
#include "db/sql_tokenizer.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace molvanta::db {

namespace {

using Clock = std::chrono::steady_clock;

// An ODBC handle freed with its scope.
class Handle {
public:
    Handle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
        if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_)))
            throw DatabaseError("ODBC: cannot allocate a handle");
    }
    ~Handle() { SQLFreeHandle(type_, handle_); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    SQLHANDLE get() const { return handle_; }
    SQLSMALLINT type() const { return type_; }

private:
    SQLSMALLINT type_;
    SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// A failure the driver reported, with the SQLSTATE of its first record.
class OdbcFailure : public DatabaseError {
public:
    OdbcFailure(std::string sqlState, const std::string& text) : DatabaseError(text), state(std::move(sqlState)) {}
    std::string state;
};

// A logon the database refused for its user name and password: Oracle's
// ORA-01017, PostgreSQL's 28P01 (or its words, where the driver reports
// another state). An expired or locked account is not a wrong password.
bool refusesCredentials(const OdbcFailure& e) {
    const std::string_view text = e.what();
    return text.find("ORA-01017") != std::string_view::npos || e.state == "28P01" ||
           text.find("password authentication failed") != std::string_view::npos;
}

OdbcFailure failure(const Handle& h) {
    std::string out, firstState;
    SQLCHAR state[6], text[SQL_MAX_MESSAGE_LENGTH];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(h.type(), h.get(), i, state, &native, text, sizeof text, &length) == SQL_SUCCESS; ++i) {
        if (i == 1) firstState = reinterpret_cast<const char*>(state);
        if (!out.empty()) out += "\n";
        out += reinterpret_cast<const char*>(text);
    }
    return OdbcFailure(firstState, out.empty() ? "ODBC call failed" : out);
}

void check(SQLRETURN rc, const Handle& h) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw failure(h);
}

// A connection-string value; in braces when ";", braces or edge blanks
// would otherwise change its meaning.
std::string braced(const std::string& value) {
    const bool plain = value.find_first_of(";{}") == std::string::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return value;
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

// One bound parameter's buffer; it lives until the statement has run.
struct ParamBuffer {
    std::string bytes;
    SQL_TIMESTAMP_STRUCT timestamp{};
    std::int64_t integer = 0;
    double real = 0;
    SQLLEN indicator = 0;
};

// Texts longer than a VARCHAR2 holds go as long data, with their real length.
constexpr std::size_t longTextBytes = 4000;
// Long data goes to the driver in pieces of this size.
constexpr std::size_t longDataPiece = 32 * 1024;

void bindParameter(const Handle& stmt, SQLUSMALLINT index, const Value& value, ParamBuffer& b) {
    SQLSMALLINT cType = SQL_C_CHAR, sqlType = SQL_VARCHAR, digits = 0;
    SQLULEN size = 1;
    SQLPOINTER data = nullptr;
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                b.indicator = SQL_NULL_DATA;
            } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Binary>) {
                if constexpr (std::is_same_v<T, Binary>) {
                    b.bytes = v.bytes;
                    cType = SQL_C_BINARY;
                    sqlType = SQL_LONGVARBINARY;
                } else {
                    b.bytes = v;
                    sqlType = v.size() > longTextBytes ? SQL_LONGVARCHAR : SQL_VARCHAR;
                }
                size = std::max<SQLULEN>(1, b.bytes.size());
                data = b.bytes.data();
                b.indicator = static_cast<SQLLEN>(b.bytes.size());
                if (sqlType == SQL_LONGVARCHAR) {
                    // Sent in pieces at execution (sendLongData): Oracle's
                    // driver refuses a long text bound in place, and a
                    // short text bound after it.
                    data = &b;
                    b.indicator = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(b.bytes.size()));
                }
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                b.integer = v;
                cType = SQL_C_SBIGINT;
                sqlType = SQL_BIGINT;
                size = 19;
                data = &b.integer;
            } else if constexpr (std::is_same_v<T, double>) {
                b.real = v;
                cType = SQL_C_DOUBLE;
                sqlType = SQL_DOUBLE;
                size = 15;
                data = &b.real;
            } else if constexpr (std::is_same_v<T, Decimal>) {
                b.bytes = v.digits;
                const auto dot = v.digits.find('.');
                sqlType = SQL_DECIMAL;
                digits = static_cast<SQLSMALLINT>(dot == std::string::npos ? 0 : v.digits.size() - dot - 1);
                size = std::max<SQLULEN>(1, v.digits.size());
                data = b.bytes.data();
                b.indicator = static_cast<SQLLEN>(b.bytes.size());
            } else {
                b.timestamp = {static_cast<SQLSMALLINT>(v.year),   static_cast<SQLUSMALLINT>(v.month),
                               static_cast<SQLUSMALLINT>(v.day),    static_cast<SQLUSMALLINT>(v.hour),
                               static_cast<SQLUSMALLINT>(v.minute), static_cast<SQLUSMALLINT>(v.second),
                               static_cast<SQLUINTEGER>(v.millisecond) * 1000000u};
                cType = SQL_C_TYPE_TIMESTAMP;
                sqlType = SQL_TYPE_TIMESTAMP;
                size = 23;
                digits = 3;
                data = &b.timestamp;
            }
        },
        value);
    check(SQLBindParameter(stmt.get(), index, SQL_PARAM_INPUT, cType, sqlType, size, digits, data,
                           static_cast<SQLLEN>(b.bytes.size()), &b.indicator),
          stmt);
}

FieldType fieldType(SQLSMALLINT sqlType, SQLULEN size, SQLSMALLINT decimals) {
    switch (sqlType) {
        case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: case SQL_BIT:
            return FieldType::Integer;
        case SQL_DECIMAL: case SQL_NUMERIC:
            return decimals == 0 && size > 0 && size <= 18 ? FieldType::Integer : FieldType::Decimal;
        case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
            return FieldType::Float;
        case SQL_TYPE_DATE: case SQL_TYPE_TIMESTAMP: case SQL_DATE: case SQL_TIMESTAMP:
            return FieldType::DateTime;
        case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
            return FieldType::Binary;
        default:
            return FieldType::Text;
    }
}

// Reads a text or binary column in chunks, whatever its length.
std::optional<std::string> readChunks(const Handle& stmt, SQLUSMALLINT col, SQLSMALLINT cType) {
    std::string out;
    char buf[8192];
    const SQLLEN room = cType == SQL_C_CHAR ? sizeof buf - 1 : sizeof buf;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt.get(), col, cType, buf, sizeof buf, &indicator);
        if (rc == SQL_NO_DATA) break;
        check(rc, stmt);
        if (indicator == SQL_NULL_DATA) return std::nullopt;
        const bool more = rc == SQL_SUCCESS_WITH_INFO && (indicator == SQL_NO_TOTAL || indicator > room);
        out.append(buf, static_cast<std::size_t>(more ? room : indicator));
        if (!more) break;
    }
    return out;
}

Value readColumn(const Handle& stmt, SQLUSMALLINT col, FieldType type) {
    SQLLEN indicator = 0;
    switch (type) {
        case FieldType::Integer: {
            std::int64_t v = 0;
            check(SQLGetData(stmt.get(), col, SQL_C_SBIGINT, &v, 0, &indicator), stmt);
            return indicator == SQL_NULL_DATA ? Value{} : Value{v};
        }
        case FieldType::Float: {
            double v = 0;
            check(SQLGetData(stmt.get(), col, SQL_C_DOUBLE, &v, 0, &indicator), stmt);
            return indicator == SQL_NULL_DATA ? Value{} : Value{v};
        }
        case FieldType::DateTime: {
            SQL_TIMESTAMP_STRUCT t{};
            check(SQLGetData(stmt.get(), col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator), stmt);
            if (indicator == SQL_NULL_DATA) return {};
            return DateTime{t.year, t.month, t.day, t.hour, t.minute, t.second, static_cast<int>(t.fraction / 1000000)};
        }
        case FieldType::Binary: {
            const auto bytes = readChunks(stmt, col, SQL_C_BINARY);
            return bytes ? Value{Binary{*bytes}} : Value{};
        }
        case FieldType::Decimal: {
            auto text = readChunks(stmt, col, SQL_C_CHAR);
            if (!text) return {};
            std::replace(text->begin(), text->end(), ',', '.');
            return Decimal{*text};
        }
        case FieldType::Text: {
            const auto text = readChunks(stmt, col, SQL_C_CHAR);
            return text ? Value{*text} : Value{};
        }
    }
    return {};
}

// Feeds the long texts the driver asks for, each in pieces; the result is
// that of the statement itself.
SQLRETURN sendLongData(const Handle& stmt, SQLRETURN rc) {
    while (rc == SQL_NEED_DATA) {
        SQLPOINTER asked = nullptr;
        rc = SQLParamData(stmt.get(), &asked);
        if (rc != SQL_NEED_DATA) break;
        const std::string& bytes = static_cast<const ParamBuffer*>(asked)->bytes;
        for (std::size_t at = 0; at < bytes.size(); at += longDataPiece) {
            const auto piece = std::min(longDataPiece, bytes.size() - at);
            check(SQLPutData(stmt.get(), const_cast<char*>(bytes.data() + at), static_cast<SQLLEN>(piece)), stmt);
        }
    }
    return rc;
}

using BufferList = std::unique_ptr<std::vector<ParamBuffer>>;

BufferList run(const Handle& stmt, const std::string& sql, const NamedParams& params) {
    auto [text, names] = positionalParameters(sql);
    auto owned = std::make_unique<std::vector<ParamBuffer>>(names.size());
    auto& buffers = *owned;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto it = std::find_if(params.begin(), params.end(),
                                     [&](const auto& p) { return equalsIgnoringCase(p.first, names[i]); });
        if (it == params.end()) throw DatabaseError("Parameter '" + names[i] + "' not found");
        bindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), it->second, buffers[i]);
    }
    check(sendLongData(stmt, SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()),
                                            static_cast<SQLINTEGER>(text.size()))),
          stmt);
    return owned;
}

ResultSet fetch(const Handle& stmt) {
    ResultSet result;
    SQLSMALLINT count = 0;
    check(SQLNumResultCols(stmt.get(), &count), stmt);
    for (SQLUSMALLINT i = 1; i <= count; ++i) {
        SQLCHAR name[256];
        SQLSMALLINT nameLength = 0, sqlType = 0, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        check(SQLDescribeCol(stmt.get(), i, name, sizeof name, &nameLength, &sqlType, &size, &decimals, &nullable),
              stmt);
        result.columns.push_back({reinterpret_cast<const char*>(name), fieldType(sqlType, size, decimals)});
    }
    while (count > 0) {
        const SQLRETURN rc = SQLFetch(stmt.get());
        if (rc == SQL_NO_DATA) break;
        check(rc, stmt);
        std::vector<Value> row;
        for (SQLUSMALLINT i = 1; i <= count; ++i) row.push_back(readColumn(stmt, i, result.columns[i - 1].type));
        result.rows.push_back(std::move(row));
    }
    return result;
}

bool isTimeoutState(const OdbcFailure& e) {
    // HYT00/HYT01: the driver's own time-out; 57014: PostgreSQL's statement
    // time-out; ORA-01013: Oracle's cancel at the query time-out.
    return e.state == "HYT00" || e.state == "HYT01" || e.state == "57014" ||
           std::string_view(e.what()).find("ORA-01013") != std::string_view::npos;
}

// How long a logon left running still waits for the server's answer. Oracle
// itself ends a logon that is not done within 60 s (INBOUND_CONNECT_TIMEOUT).
constexpr std::chrono::seconds lateAnswerWait{60};

// The limit a call waits for: the driver's own time-out gets a moment to
// report first, with its own text.
Clock::duration bound(std::chrono::seconds limit) {
    return limit.count() > 0 ? Clock::duration(limit + std::chrono::seconds(1)) : Clock::duration::zero();
}

// The handles of one physical connection, shared by the connection and the
// thread its calls run on: a call left behind after its time limit still
// finds them when the driver returns, and the last owner logs off.
struct Link {
    Handle env{SQL_HANDLE_ENV, SQL_NULL_HANDLE};
    Handle dbc{SQL_HANDLE_DBC, odbc3(env)};
    bool connected = false;
    std::mutex runningMutex;
    SQLHSTMT running = SQL_NULL_HSTMT;

    ~Link() { close(); }

    // The environment must declare ODBC 3 before a connection is allocated.
    static SQLHANDLE odbc3(const Handle& env) {
        SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return env.get();
    }

    void connect(std::string& in) {
        check(SQLDriverConnect(dbc.get(), nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              dbc);
        connected = true;
    }

    // Rolled back first: a driver may refuse, or commit, a log-off inside
    // a transaction.
    void close() {
        if (!connected) return;
        connected = false;
        SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_ROLLBACK);
        SQLDisconnect(dbc.get());
    }

    void autocommit(bool on) {
        const auto value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        check(SQLSetConnectAttr(dbc.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0), dbc);
    }

    // Back to committing every statement, whatever the outcome. A commit
    // that failed is rolled back first: switching autocommit on would
    // otherwise commit what the database just refused.
    void endTransaction(SQLSMALLINT completion) {
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc.get(), completion);
        if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) {
            autocommit(true);
            return;
        }
        const OdbcFailure refused = failure(dbc);
        if (completion == SQL_COMMIT) SQLEndTran(SQL_HANDLE_DBC, dbc.get(), SQL_ROLLBACK);
        autocommit(true);
        throw refused;
    }

    bool dead() const {
        SQLUINTEGER dead = SQL_CD_FALSE;
        return SQL_SUCCEEDED(SQLGetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
               dead == SQL_CD_TRUE;
    }

    void cancel() {
        std::lock_guard lock(runningMutex);
        if (running != SQL_NULL_HSTMT) SQLCancel(running);
    }

    // The failure as the caller should see it: a time limit, a lost session,
    // or the database's own error.
    [[noreturn]] void fail(const OdbcFailure& e, std::chrono::seconds queryLimit) const {
        if (isTimeoutState(e)) throw DatabaseTimeout(queryTimeoutMessage(queryLimit) + " (" + e.what() + ")");
        if (e.state.rfind("08", 0) == 0 || dead()) throw ConnectionLost("Connection to the database lost: " + std::string(e.what()));
        throw DatabaseError(e.what());
    }
};

// A statement handle that can be cancelled from another thread while it runs.
class RunningStatement {
public:
    RunningStatement(Link& link, std::chrono::seconds limit) : link_(link), stmt_(SQL_HANDLE_STMT, link.dbc.get()) {
        // Drivers that honour it end the statement on the server themselves.
        if (limit.count() > 0)
            SQLSetStmtAttr(stmt_.get(), SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(limit.count())), 0);
        std::lock_guard lock(link_.runningMutex);
        link_.running = stmt_.get();
    }
    ~RunningStatement() {
        std::lock_guard lock(link_.runningMutex);
        link_.running = SQL_NULL_HSTMT;
    }
    const Handle& handle() const { return stmt_; }

private:
    Link& link_;
    Handle stmt_;
};

class OdbcConnection : public DriverConnection {
public:
    OdbcConnection(std::string connectionString, TimeLimits limits)
        : limits_(limits), link_(std::make_shared<Link>()) {
        // The caller stops waiting at LoginTimeout; the logon left running
        // waits longer, for the server's own answer: a refusal it counted
        // must reach the sign-in guard.
        if (limits_.login.count() > 0)
            SQLSetConnectAttr(link_->dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                              reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>((limits_.login + lateAnswerWait).count())),
                              0);
        const auto started = Clock::now();
        bool inTime = false;
        try {
            inTime = calls_.run(
                [link = link_, in = std::move(connectionString), attempt = currentSignInAttempt()]() mutable {
                    // The database counts a refusal even when nobody waits for its answer any more.
                    try {
                        link->connect(in);
                    } catch (const OdbcFailure& e) {
                        if (attempt && refusesCredentials(e)) attempt->refused();
                        throw;
                    }
                    if (attempt) attempt->accepted();
                },
                bound(limits_.login));
        } catch (const OdbcFailure& e) {
            const bool late = limits_.login.count() > 0 && Clock::now() - started >= limits_.login;
            if (isTimeoutState(e) || late)
                throw DatabaseTimeout(loginTimeoutMessage(limits_.login) + " (" + e.what() + ")");
            if (refusesCredentials(e)) throw LogonRefused(e.what());
            throw DatabaseError(e.what());  // the driver's own words: unknown service, server down
        }
        if (!inTime) throw DatabaseTimeout(loginTimeoutMessage(limits_.login));
    }

    ~OdbcConnection() override {
        auto close = [link = std::move(link_)]() mutable { link.reset(); };
        if (calls_.leftRunning()) {
            calls_.later(std::move(close));  // after the call still running
            return;
        }
        try {
            calls_.run(std::move(close), bound(std::max(limits_.login, limits_.query)));
        } catch (...) {
        }
    }

    ResultSet query(const std::string& sql, const NamedParams& params) override {
        auto out = std::make_shared<ResultSet>();
        statement([sql, params, out](Link& link, std::chrono::seconds limit) {
            RunningStatement stmt(link, limit);
            const auto buffers = run(stmt.handle(), sql, params);  // kept until the rows are read
            *out = fetch(stmt.handle());
        });
        return std::move(*out);
    }

    long long execute(const std::string& sql, const NamedParams& params) override {
        auto out = std::make_shared<long long>(0);
        statement([sql, params, out](Link& link, std::chrono::seconds limit) {
            RunningStatement stmt(link, limit);
            const auto buffers = run(stmt.handle(), sql, params);
            SQLLEN rows = 0;
            check(SQLRowCount(stmt.handle().get(), &rows), stmt.handle());
            *out = rows < 0 ? 0 : rows;
        });
        return *out;
    }

    void beginTransaction() override {
        statement([](Link& link, std::chrono::seconds) { link.autocommit(false); });
    }

    void commit() override {
        statement([](Link& link, std::chrono::seconds) { link.endTransaction(SQL_COMMIT); });
    }

    void rollback() override {
        statement([](Link& link, std::chrono::seconds) { link.endTransaction(SQL_ROLLBACK); });
    }

private:
    TimeLimits limits_;
    std::shared_ptr<Link> link_;
    CallThread calls_;
    bool lost_ = false;

    // One call on the connection, bounded by the query time limit. Past it
    // the statement is cancelled (from a thread of its own: cancelling may
    // wait on the server too) and the connection is given up.
    void statement(std::function<void(Link&, std::chrono::seconds)> job) {
        if (lost_) throw ConnectionLost("Connection to the database lost: this session can no longer be used");
        const auto limit = limits_.query;
        bool inTime = false;
        try {
            inTime = calls_.run(
                [link = link_, job = std::move(job), limit] {
                    try {
                        job(*link, limit);
                    } catch (const OdbcFailure& e) {
                        link->fail(e, limit);
                    }
                },
                bound(limit));
        } catch (const ConnectionLost&) {
            lost_ = true;
            throw;
        }
        if (inTime) return;
        lost_ = true;
        std::thread([link = link_] { link->cancel(); }).detach();
        throw DatabaseTimeout(queryTimeoutMessage(limit));
    }
};

}  // namespace

std::pair<std::string, std::vector<std::string>> positionalParameters(const std::string& sql) {
    std::string text;
    std::vector<std::string> names;
    for (const auto& t : tokenize(sql)) {
        if (t.kind == TokenKind::Parameter) {
            names.push_back(t.parameterName());
            text += '?';
        } else {
            text += t.text;
        }
    }
    return {text, names};
}

std::string loginTimeoutMessage(std::chrono::seconds limit) {
    return "Login timeout: no connection to the database within " + std::to_string(limit.count()) +
           " s ([Database] LoginTimeout)";
}

std::string queryTimeoutMessage(std::chrono::seconds limit) {
    return "Query timeout: the statement did not finish within " + std::to_string(limit.count()) +
           " s ([Database] QueryTimeout); its connection was closed and its transaction rolled back";
}

OdbcDriver::OdbcDriver(std::string driver, std::string databaseKey, std::string options, TimeLimits limits)
    : driver_(std::move(driver)), databaseKey_(std::move(databaseKey)), options_(std::move(options)), limits_(limits) {
    if (!options_.empty() && options_.back() != ';') options_ += ';';
}

std::unique_ptr<DriverConnection> OdbcDriver::connect(const std::string& database, const std::string& user,
                                                       const std::string& password) {
    return std::make_unique<OdbcConnection>("DRIVER=" + braced(driver_) + ";" + databaseKey_ + "=" +
                                                braced(database) + ";" + options_ + "UID=" + braced(user) +
                                                ";PWD=" + braced(password) + ";",
                                            limits_);
}

}  // namespace molvanta::db
