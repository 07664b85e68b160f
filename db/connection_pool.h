#pragma once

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
// driver, database, user and password, and only to one that runs the same
// after-connect set-up (the ERP role) or none. One handed back inside a
// transaction is rolled back first; one that failed (lost, timed out) is
// closed and never handed out again.
class ConnectionPool {
public:
    struct Login {
        std::string driver;  // the driver and every setting that shapes its sessions
        std::string database, user, password;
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
    };

    // A failed session closes with the idle ones to its server; a discarded
    // one closes alone.
    void giveBack(const Login& login, bool withSetUp, std::unique_ptr<DriverConnection> session, bool failed,
                  bool discarded, const PoolSettings& settings, std::chrono::steady_clock::time_point openedAt);
    void closeExpired();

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
