#include "db/odbc_driver.h"

#include "db/sql_tokenizer.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace molvanta::db {

namespace {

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

std::string diagnostics(const Handle& h) {
    std::string out;
    SQLCHAR state[6], text[SQL_MAX_MESSAGE_LENGTH];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(h.type(), h.get(), i, state, &native, text, sizeof text, &length) == SQL_SUCCESS; ++i) {
        if (!out.empty()) out += "\n";
        out += reinterpret_cast<const char*>(text);
    }
    return out.empty() ? "ODBC call failed" : out;
}

void check(SQLRETURN rc, const Handle& h) {
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw DatabaseError(diagnostics(h));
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
                    sqlType = v.size() > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR;
                }
                size = std::max<SQLULEN>(1, b.bytes.size());
                data = b.bytes.data();
                b.indicator = static_cast<SQLLEN>(b.bytes.size());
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

class OdbcConnection : public DriverConnection {
public:
    explicit OdbcConnection(const std::string& connectionString)
        : env_(SQL_HANDLE_ENV, SQL_NULL_HANDLE), dbc_(SQL_HANDLE_DBC, odbc3(env_)) {
        std::string in = connectionString;
        check(SQLDriverConnect(dbc_.get(), nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              dbc_);
    }
    ~OdbcConnection() override { SQLDisconnect(dbc_.get()); }

    ResultSet query(const std::string& sql, const NamedParams& params) override {
        Handle stmt(SQL_HANDLE_STMT, dbc_.get());
        const auto buffers = run(stmt, sql, params);  // kept until the rows are read
        return fetch(stmt);
    }

    long long execute(const std::string& sql, const NamedParams& params) override {
        Handle stmt(SQL_HANDLE_STMT, dbc_.get());
        const auto buffers = run(stmt, sql, params);
        SQLLEN rows = 0;
        check(SQLRowCount(stmt.get(), &rows), stmt);
        return rows < 0 ? 0 : rows;
    }

    void beginTransaction() override { autocommit(false); }

    void commit() override { endTransaction(SQL_COMMIT); }

    void rollback() override { endTransaction(SQL_ROLLBACK); }

private:
    Handle env_;
    Handle dbc_;

    void autocommit(bool on) {
        const auto value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        check(SQLSetConnectAttr(dbc_.get(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(value), 0), dbc_);
    }

    // Back to committing every statement, whatever the outcome.
    void endTransaction(SQLSMALLINT completion) {
        const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_.get(), completion);
        autocommit(true);
        check(rc, dbc_);
    }

    // The environment must declare ODBC 3 before a connection is allocated.
    static SQLHANDLE odbc3(const Handle& env) {
        SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return env.get();
    }

    static std::unique_ptr<std::vector<ParamBuffer>> run(const Handle& stmt, const std::string& sql,
                                                         const NamedParams& params) {
        auto [text, names] = positionalParameters(sql);
        auto owned = std::make_unique<std::vector<ParamBuffer>>(names.size());
        auto& buffers = *owned;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto it = std::find_if(params.begin(), params.end(),
                                         [&](const auto& p) { return equalsIgnoringCase(p.first, names[i]); });
            if (it == params.end()) throw DatabaseError("Parameter '" + names[i] + "' not found");
            bindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), it->second, buffers[i]);
        }
        check(SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
              stmt);
        return owned;
    }

    static ResultSet fetch(const Handle& stmt) {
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

OdbcDriver::OdbcDriver(std::string driver, std::string databaseKey)
    : driver_(std::move(driver)), databaseKey_(std::move(databaseKey)) {}

std::unique_ptr<DriverConnection> OdbcDriver::connect(const std::string& database, const std::string& user,
                                                       const std::string& password) {
    return std::make_unique<OdbcConnection>("DRIVER=" + braced(driver_) + ";" + databaseKey_ + "=" + braced(database) +
                                            ";UID=" + braced(user) + ";PWD=" + braced(password) + ";");
}

}  // namespace molvanta::db
