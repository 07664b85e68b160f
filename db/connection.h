#pragma once

#include "db/database_errors.h"
#include "db/driver.h"
#include "db/statement_catalogue.h"
#include "db/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace molvanta::db {

// SQL that is no statement of the server: a test's fixture, a benchmark, a
// tool. Server code runs catalogue statements only.
struct AdHocSql {
    explicit AdHocSql(std::string sql) : text(std::move(sql)) {}
    std::string text;
};

// The driver that config.ini chooses for a database name.
std::shared_ptr<Driver> configuredDriver();

// A connection of the request-serving code: parameters set by the
// before-connect handler, a statement run by the after-connect handler.
class Connection {
public:
    explicit Connection(std::shared_ptr<Driver> driver = configuredDriver());

    std::function<void(Connection&)> beforeConnect;
    std::function<void(Connection&)> afterConnect;

    void setDatabase(std::string database) { database_ = std::move(database); }
    void setUserName(std::string user) { user_ = std::move(user); }
    void setPassword(std::string password) { password_ = std::move(password); }
    const std::string& database() const { return database_; }
    const std::string& userName() const { return user_; }

    void open();  // no-op when connected
    void close();
    // Closes the physical session itself, never keeping it for a later call:
    // for a session left holding something that must not outlive the call.
    void discard();
    bool connected() const { return session_ != nullptr; }

    // Runs a statement directly on the connection, opening it first.
    long long execute(const Statement& statement, const NamedParams& params = {});
    ResultSet query(const Statement& statement, const NamedParams& params = {});
    // For the statement whose text ends in a secret (the role statement).
    void executeWithSecret(const Statement& statement, const std::string& secret);
    long long execute(const AdHocSql& sql, const NamedParams& params = {});
    ResultSet query(const AdHocSql& sql, const NamedParams& params = {});

    // See DriverConnection; Transaction is the usual way in.
    void beginTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }

private:
    // Runs `f` on the session; a lost session is let go at once, so the
    // next statement outside a transaction gets another one.
    template <class F>
    decltype(auto) onSession(F&& f);
    // Plain text runs only from here: callers name a Statement or AdHocSql.
    long long executeText(const std::string& sql, const NamedParams& params);
    ResultSet queryText(const std::string& sql, const NamedParams& params);
    friend class Query;

    std::shared_ptr<Driver> driver_;
    std::unique_ptr<DriverConnection> session_;
    std::string database_, user_, password_;
    bool inTransaction_ = false;
};

// A transaction for the lifetime of a scope: rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Connection& connection_;
    bool done_ = false;
};

class Field {
public:
    Field(const Column& column, const Value& value) : column_(&column), value_(&value) {}
    const std::string& name() const { return column_->label; }
    FieldType type() const { return column_->type; }
    bool isNull() const;
    const Value& value() const { return *value_; }
    // NULL gives ""; numbers in plain decimal with "."; a date-time as
    // "DD/MM/YYYY", with " HH:MM:SS" when the time is not midnight.
    std::string asString() const;
    std::int64_t asInteger() const;
    double asFloat() const;

private:
    const Column* column_;
    const Value* value_;
};

// A statement bound to a connection that fetches all rows when opened.
class Query {
public:
    explicit Query(Connection& connection);
    Query(Connection& connection, const Statement& statement);
    Query(Connection& connection, AdHocSql sql);

    // Closes the query and gives it another statement.
    void setStatement(const Statement& statement);
    void setSQL(AdHocSql sql);
    const std::string& sql() const { return sql_; }
    // Null for ad-hoc SQL.
    const Statement* statement() const { return statement_; }
    void setParam(const std::string& name, Value value);

    const NamedParams& params() const { return params_; }

    // Fetches every row, opening the connection first when needed. Like the
    // ERP's components, open() on an active query does nothing: close() it
    // before running it again with new parameters. Parameters bound for an
    // earlier text stay bound (names not in the text are ignored).
    void open();
    void close();
    bool active() const { return active_; }
    long long execute();

    void first() { row_ = 0; }
    void next() { ++row_; }
    bool eof() const { return row_ >= result_.rows.size(); }
    bool isEmpty() const { return result_.rows.empty(); }
    std::size_t recordCount() const { return result_.rows.size(); }

    std::size_t fieldCount() const { return result_.columns.size(); }
    Field field(std::size_t index) const;
    // Label compared without regard to case; throws when absent.
    Field fieldByName(std::string_view label) const;
    const ResultSet& result() const { return result_; }

private:
    Connection& connection_;
    const Statement* statement_ = nullptr;
    std::string sql_;
    NamedParams params_;
    ResultSet result_;
    std::size_t row_ = 0;
    bool active_ = false;
};

}  // namespace molvanta::db
