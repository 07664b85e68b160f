#pragma once

#include "common/keyed_hash.h"
#include "db/driver.h"
#include "db/driver_config.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace molvanta::db {

// Physical connections kept between calls, so a call costs a round trip
// rather than a logon. A kept connection goes only to a caller with the same
// driver, database, logon (as Oracle names it) and password, and only to one
// that runs the same after-connect set-up (the ERP role) or none. One handed
// back inside a transaction is rolled back first; one that failed (lost,
// timed out) is closed and never handed out again. Passwords are known by a
// keyed hash only. A changed password takes effect at once: when an
// account's logon succeeds with another password, or the database refuses
// or locks the account, that account's connections close as they come back.
class ConnectionPool {
public:
    struct Login {
        std::string driver;  // the driver and every setting that shapes its sessions
        std::string database, logon, passwordKey;
        std::string account;  // whose password is checked: follows from the logon
        auto operator<=>(const Login&) const = default;
    };
    using Opener = std::function<std::unique_ptr<DriverConnection>()>;

    // The process's pool; its idle connections close at exit.
    static ConnectionPool& instance();

    ConnectionPool();
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // An idle session of the login and kind when one is kept, else a new one
    // from `open`. At the login's ceiling, waits up to `wait` for one to come
    // back, then fails.
    std::unique_ptr<DriverConnection> acquire(const Login& login, bool withSetUp, const PoolSettings& settings,
                                              std::chrono::milliseconds wait, const Opener& open);

    // The key of a caller's login in this pool.
    Login login(const std::string& driver, const std::string& database, const std::string& user,
                const std::string& password) const;

    // Closes every idle connection.
    void clear();
    std::size_t idleCount() const;
    // Open connections of a login, in use or idle.
    int openCount(const Login& login) const;

private:
    class Lease;
    using Clock = std::chrono::steady_clock;
    struct Idle {
        std::unique_ptr<DriverConnection> session;
        Clock::time_point openedAt, closesAt;
    };
    struct Entry {
        std::vector<Idle> idle[2];  // without, with the set-up; most recently used last
        int open = 0;
        bool stale = false;  // its password no longer holds: nothing goes back
    };

    // A failed session closes with the idle ones to its server; a discarded
    // one closes alone.
    void giveBack(const Login& login, bool withSetUp, std::unique_ptr<DriverConnection> session, bool failed,
                  bool discarded, const PoolSettings& settings, std::chrono::steady_clock::time_point openedAt);
    void closeExpired();
    // Every login of the account but `keep` goes stale; its idle sessions close.
    void staleAccount(const Login& account, const Login* keep);

    const KeyedHash hash_;
    mutable std::mutex mutex_;
    std::condition_variable returned_;  // a session came back or closed
    std::condition_variable reaperWake_;
    std::map<Login, Entry> entries_;
    bool stopping_ = false;
    std::thread reaper_;
};

// A driver whose sessions come from the pool; `identity` names the driver
// and the settings its sessions were opened with.
class PooledDriver : public Driver {
public:
    PooledDriver(std::shared_ptr<Driver> inner, std::string identity, PoolSettings settings,
                 std::chrono::milliseconds wait, ConnectionPool& pool = ConnectionPool::instance());

    std::unique_ptr<DriverConnection> connect(const std::string& database, const std::string& user,
                                              const std::string& password) override;
    std::unique_ptr<DriverConnection> session(const std::string& database, const std::string& user,
                                              const std::string& password, bool withSetUp) override;

private:
    std::shared_ptr<Driver> inner_;
    std::string identity_;
    PoolSettings settings_;
    std::chrono::milliseconds wait_;
    ConnectionPool& pool_;
};

}  // namespace molvanta::db
