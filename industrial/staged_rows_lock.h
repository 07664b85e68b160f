#pragma once

#include "db/connection.h"
#include "exchange/ledger.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace molvanta::industrial {

// The lock statements are the exchange room's: an instance's lock of life
// takes the same two.
using exchange::liberarBloqueioSQL;
using exchange::pedirBloqueioSQL;

using LockDeadline = std::chrono::steady_clock::time_point;

// The call could not have the rows in time, or the database refused the
// lock; nothing was read, sent, deleted or logged.
class StagedRowsBusy : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long a call waits for its rows: [Industrial] LockTimeout seconds;
// by default the [HTTP] ReadTimeout plus ConnectTimeout, as long as the
// holder's own Protheus exchange may take to fail.
std::chrono::seconds lockTimeout();

// Calls that would send the same staged rows (same resource, main
// statement, parameters and operation code; for master data, the same
// staging table and parameter values) run one after the other inside
// the process: a row is read, sent, deleted and logged by one call before
// the next one reads. Calls for other rows still run in parallel. This
// stage keeps the threads of one process from queueing in the database;
// DatabaseRowsLock makes other processes take turns too.
class StagedRowsLock {
public:
    // Waits until no other call of the process holds the same rows; throws
    // StagedRowsBusy at the deadline.
    StagedRowsLock(const std::string& recurso, const db::Query& principal, const std::string& codigoOperacao,
                   LockDeadline deadline = LockDeadline::max());
    ~StagedRowsLock();
    StagedRowsLock(const StagedRowsLock&) = delete;
    StagedRowsLock& operator=(const StagedRowsLock&) = delete;

    const std::string& key() const { return key_; }

    // The rows' identity: resource, statement text, parameter values, code.
    // Master data is named by its staging table instead of resource and
    // statement, as Grupo and Familia read one table with other parameter names.
    static std::string keyOf(const std::string& recurso, const db::Query& principal,
                             const std::string& codigoOperacao);

    struct Slot;  // one per set of rows held or waited for

private:
    void leave();

    std::string key_;
    std::shared_ptr<Slot> slot_;
};

// The same turn taken in the ERP's database, so that every instance sharing
// it waits for the others: an exclusive DBMS_LOCK user lock whose id is
// derived from the rows' key. Requested before the rows are read; released
// when the call's deletions and log rows are committed and on every error
// path, never left to the end of the session (a pooled session lives on).
// The database drops it by itself when the holder's session dies.
class DatabaseRowsLock {
public:
    // Throws StagedRowsBusy when the lock is not granted by the deadline, or
    // when the database refuses it (with what the operator must grant).
    DatabaseRowsLock(db::Connection& connection, const std::string& key, const std::string& recurso,
                     LockDeadline deadline);
    ~DatabaseRowsLock();
    DatabaseRowsLock(const DatabaseRowsLock&) = delete;
    DatabaseRowsLock& operator=(const DatabaseRowsLock&) = delete;

    // A stable hash of the key into the user-lock ids, 0 to 1073741823.
    static std::int64_t lockIdOf(const std::string& key);

    // The error a call answers for REQUEST's result code (never 0 or 4).
    static std::string refusal(int resultCode, const std::string& recurso, std::chrono::seconds waited);
    // The error for a failed REQUEST statement: a missing grant says which.
    static std::string failure(const std::string& databaseMessage);

    // Benchmarks compare calls with and without this lock; always on otherwise.
    static void setEnabled(bool enabled);

private:
    db::Connection* connection_ = nullptr;  // null when disabled
    std::int64_t id_ = 0;
};

}  // namespace molvanta::industrial
