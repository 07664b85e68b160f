/*
 * Wraps a driver session in a Connection that opens it on demand and tracks one transaction at a
 * time. It runs only statements that pass the catalogue check, plus explicitly ad hoc SQL. Every
 * call goes through open() and then onSession, which drops the session when the driver reports it
 * lost; inside a transaction, that loss makes the next use fail instead of reconnecting.
 * Transaction rolls back in its destructor unless commit succeeded. Query keeps text, parameters
 * and one fetched result, and Field reads and converts one value of it.
 */
#include "db/connection.h"

#include "db/sign_in_guard.h"
#include "db/sql_tokenizer.h"
#include "db/value_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace molvanta::db {

namespace {

// A label met again in one result gets "_1", "_2", ... so every field can be
// read by name.
void makeLabelsUnique(ResultSet& result) {
    auto& columns = result.columns;
    const auto takenBefore = [&](std::size_t i, const std::string& label) {
        return std::any_of(columns.begin(), columns.begin() + static_cast<long>(i),
                           [&](const Column& c) { return equalsIgnoringCase(c.label, label); });
    };
    for (std::size_t i = 1; i < columns.size(); ++i) {
        if (!takenBefore(i, columns[i].label)) continue;
        std::string label;
        // Suffixes are tried from _1 upward against every earlier label, ignoring case. Labels A,
        // a, A become A, a_1, A_2, since A_1 already matches a_1.
        for (int n = 1; takenBefore(i, label = columns[i].label + "_" + std::to_string(n)); ++n) {
        }
        columns[i].label = std::move(label);
    }
}

std::string dateAsText(const DateTime& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
    std::string out = buf;
    // A value at midnight prints as the date alone, day first.
    if (d.hour || d.minute || d.second) {
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", d.hour, d.minute, d.second);
        out += buf;
    }
    return out;
}

}  // namespace

Connection::Connection(std::shared_ptr<Driver> driver) : driver_(std::move(driver)) {}

constexpr const char* lostInTransaction =
    "The connection to the database was lost inside a transaction; the database rolled it back";

void Connection::open() {
    if (connected()) return;
    // Never a new session half-way through a transaction: what ran before
    // is gone with the old one.
    if (inTransaction_) throw ConnectionLost(lostInTransaction);
    // The hook runs once per open, before any session is taken.
    if (beforeConnect) beforeConnect(*this);
    for (;;) {
        // The last argument tells guardedSession whether an afterConnect hook will run.
        session_ = guardedSession(*driver_, database_, user_, password_, afterConnect != nullptr);
        if (!afterConnect) return;
        const bool reused = session_->reused();
        try {
            afterConnect(*this);
            return;
        } catch (const DatabaseTimeout&) {
            // A timeout is never retried.
            session_.reset();
            throw;
        } catch (const ConnectionLost&) {
            session_.reset();
            // A kept session that the server closed while it was idle:
            // nothing of the call has run yet, so another one is taken.
            if (!reused) throw;
        } catch (...) {
            session_.reset();
            throw;
        }
    }
}

void Connection::close() {
    session_.reset();
    // Clearing the flag lets the next open connect again after a loss inside a transaction.
    inTransaction_ = false;
}

void Connection::discard() {
    if (session_) session_->discard();
    close();
}

template <class F>
decltype(auto) Connection::onSession(F&& f) {
    try {
        // The session is dropped on loss, so the next open() either connects anew or refuses if a
        // transaction was open.
        return f(*session_);
    } catch (const ConnectionLost&) {
        session_.reset();
        throw;
    }
}

namespace {

// The role statement's text alone is no statement, and nothing else may carry a secret.
void checkRunnable(const Statement& statement, bool withSecret) {
    // A statement flagged secretFollows must go through executeWithSecret, and no other statement
    // may.
    if (statement.secretFollows != withSecret)
        throw std::logic_error(std::string("Statement ") + statement.name +
                               (withSecret ? " takes no secret" : " needs its secret"));
    if (!catalogued(statement))
        throw std::logic_error(std::string("Statement ") + statement.name + " (" + statement.call +
                               ") is missing from the statement catalogue");
}

}  // namespace

long long Connection::execute(const Statement& statement, const NamedParams& params) {
    checkRunnable(statement, false);
    return executeText(statement.text, params);
}

ResultSet Connection::query(const Statement& statement, const NamedParams& params) {
    checkRunnable(statement, false);
    return queryText(statement.text, params);
}

void Connection::executeWithSecret(const Statement& statement, const std::string& secret) {
    checkRunnable(statement, true);
    // The secret is appended to the text, and no parameters are bound.
    executeText(statement.text + secret, {});
}

// Ad hoc SQL skips the catalogue check.
long long Connection::execute(const AdHocSql& sql, const NamedParams& params) { return executeText(sql.text, params); }

ResultSet Connection::query(const AdHocSql& sql, const NamedParams& params) { return queryText(sql.text, params); }

long long Connection::executeText(const std::string& sql, const NamedParams& params) {
    open();
    return onSession([&](DriverConnection& s) { return s.execute(sql, params); });
}

ResultSet Connection::queryText(const std::string& sql, const NamedParams& params) {
    open();
    ResultSet result = onSession([&](DriverConnection& s) { return s.query(sql, params); });
    // Done on every result so that fieldByName can reach each column.
    makeLabelsUnique(result);
    return result;
}

void Connection::beginTransaction() {
    if (inTransaction_) throw DatabaseError("A transaction is already active on this connection");
    open();
    onSession([](DriverConnection& s) { s.beginTransaction(); });
    // Set only after the driver began the transaction, so a failure leaves the connection outside
    // any transaction.
    inTransaction_ = true;
}

void Connection::commit() {
    if (!inTransaction_) throw DatabaseError("No transaction is active on this connection");
    // The session was lost earlier in this transaction, so its work is gone.
    if (!session_) throw ConnectionLost(lostInTransaction);
    onSession([](DriverConnection& s) { s.commit(); });
    // Left set when commit throws, so a lost session keeps later open() calls failing until close
    // or rollback.
    inTransaction_ = false;
}

void Connection::rollback() {
    if (!inTransaction_) return;
    // Cleared before the driver call, so the connection is out of the transaction even if rollback
    // throws. Without a session there is nothing to roll back.
    inTransaction_ = false;
    if (session_) onSession([](DriverConnection& s) { s.rollback(); });
}

Transaction::Transaction(Connection& connection) : connection_(connection) { connection_.beginTransaction(); }

Transaction::~Transaction() {
    if (done_) return;
    try {
        connection_.rollback();
    } catch (const std::exception&) {
        // The database rolls back by itself when the connection goes.
    }
}

void Transaction::commit() {
    connection_.commit();
    // Set only after a successful commit, so the destructor still rolls back a failed one.
    done_ = true;
}

bool Field::isNull() const { return std::holds_alternative<std::monostate>(*value_); }

std::string Field::asString() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return {};
            else if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>) return plainDecimal(v);
            else if constexpr (std::is_same_v<T, Decimal>) return v.digits;
            else if constexpr (std::is_same_v<T, DateTime>) return dateAsText(v);
            else return v.bytes;
        },
        *value_);
}

double Field::asFloat() const {
    return std::visit(
        [this](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return 0;
            else if constexpr (std::is_same_v<T, std::int64_t>) return static_cast<double>(v);
            else if constexpr (std::is_same_v<T, double>) return v;
            else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Decimal>) {
                // Text and decimal values are parsed; a DateTime or byte value throws instead.
                const auto n = parseNumber(asString());
                if (!n) throw DatabaseError("'" + asString() + "' is not a valid number (field " + name() + ")");
                return *n;
            } else throw DatabaseError("Field " + name() + " cannot be read as a number");
        },
        *value_);
}

std::int64_t Field::asInteger() const {
    if (const auto* i = std::get_if<std::int64_t>(value_)) return *i;
    // Other values go through asFloat and round halfway cases away from zero: 2.5 gives 3 and -2.5
    // gives -3. NULL gives 0.
    return static_cast<std::int64_t>(std::llround(asFloat()));
}

Query::Query(Connection& connection) : connection_(connection) {}

Query::Query(Connection& connection, const Statement& statement) : connection_(connection) {
    setStatement(statement);
}

Query::Query(Connection& connection, AdHocSql sql) : connection_(connection), sql_(std::move(sql.text)) {}

void Query::setStatement(const Statement& statement) {
    // The old result is closed before the check, so a rejected statement leaves the previous text
    // in place but no result.
    close();
    checkRunnable(statement, false);
    statement_ = &statement;
    sql_ = statement.text;
}

void Query::setSQL(AdHocSql sql) {
    close();
    statement_ = nullptr;
    // Parameters are kept across a change of text.
    sql_ = std::move(sql.text);
}

void Query::setParam(const std::string& name, Value value) {
    // Names match ignoring case. A repeated name replaces the value and keeps the first spelling
    // and position.
    for (auto& [n, v] : params_)
        if (equalsIgnoringCase(n, name)) {
            v = std::move(value);
            return;
        }
    params_.emplace_back(name, std::move(value));
}

void Query::open() {
    // An open query keeps its result, so call close() first to run it again.
    if (active_) return;
    result_ = connection_.queryText(sql_, params_);
    row_ = 0;
    active_ = true;
}

void Query::close() {
    result_ = {};
    row_ = 0;
    active_ = false;
}

// Runs with the current parameters and leaves any fetched result as it was.
long long Query::execute() { return connection_.executeText(sql_, params_); }

Field Query::field(std::size_t index) const {
    if (index >= result_.columns.size())
        throw DatabaseError("Field index " + std::to_string(index) + " out of range");
    // Past the last record every field reads as NULL, as the ERP's code expects.
    static const Value null;
    // Field keeps a pointer to the value, so it is valid only until the next open, close or change
    // of text. The static default serves every row past the end.
    return Field(result_.columns[index], eof() ? null : result_.rows[row_][index]);
}

Field Query::fieldByName(std::string_view label) const {
    for (std::size_t i = 0; i < result_.columns.size(); ++i)
        if (equalsIgnoringCase(result_.columns[i].label, label)) return field(i);
    throw DatabaseError("Field '" + std::string(label) + "' not found");
}

}  // namespace molvanta::db
