#pragma once

#include <stdexcept>

namespace molvanta::db {

// A database failure; its text is the database's own message.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session itself is gone (the server closed it, the network failed, a
// time limit passed): whatever it held open was rolled back, and it is never
// used again.
class ConnectionLost : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

// A time limit of [Database] passed (LoginTimeout or QueryTimeout); the
// message names which.
class DatabaseTimeout : public ConnectionLost {
public:
    using ConnectionLost::ConnectionLost;
};

// The database refused the user name and password (ORA-01017 and the like).
// Not a database that is down, slow or missing a grant: only this counts
// against a sign-in.
class LogonRefused : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

}  // namespace molvanta::db
