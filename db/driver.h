#pragma once

#include "db/value.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// What a database engine offers the connection layer: sessions that run
// statements and give back their rows.
namespace molvanta::db {

struct Column {
    std::string label;  // as the database reports it
    FieldType type;
};

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

using NamedParams = std::vector<std::pair<std::string, Value>>;

// One open session on a database engine.
class DriverConnection {
public:
    virtual ~DriverConnection() = default;
    // Runs a statement with named parameters (":NAME" in the text) and
    // fetches every row it yields.
    virtual ResultSet query(const std::string& sql, const NamedParams& params) = 0;
    // Runs a statement that yields no rows; returns the rows affected.
    virtual long long execute(const std::string& sql, const NamedParams& params) = 0;
    // Outside a transaction every statement commits by itself. Between
    // begin and commit (or rollback) the statements become permanent
    // together or not at all; a connection closed in between rolls back.
    virtual void beginTransaction() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // True for a session kept from an earlier connection rather than opened
    // for this one.
    virtual bool reused() const { return false; }
    // Marks the session as not to be kept: it closes instead of going back
    // to a pool, and with it whatever it still holds.
    virtual void discard() {}
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual std::unique_ptr<DriverConnection> connect(const std::string& database, const std::string& user,
                                                      const std::string& password) = 0;
    // The session a Connection opens on; `withSetUp` tells whether the
    // connection runs its after-connect set-up (the ERP role) on it, so a
    // driver that keeps sessions never hands one set up for the role to a
    // connection that does not enable it.
    virtual std::unique_ptr<DriverConnection> session(const std::string& database, const std::string& user,
                                                      const std::string& password, bool withSetUp) {
        (void)withSetUp;
        return connect(database, user, password);
    }
};

}  // namespace molvanta::db
