/*
 * Hands out database sessions per login and kind (with or without the after-connect set-up), each
 * wrapped in a Lease whose destructor returns it through giveBack. acquire takes the most recently
 * returned idle session, else opens a new one while the login's open count is under its ceiling,
 * else closes an idle session of the other kind to make room, else waits on returned_ until its
 * deadline. giveBack keeps a session idle until a close-by time or closes it, and a reaper thread
 * running closeExpired closes idle sessions whose time has come. Sessions are logged off only
 * after mutex_ is released, and a login's entry is erased once its open count reaches zero.
 */
#include "db/connection_pool.h"
#include "db/database_errors.h"

#include <algorithm>

namespace molvanta::db {

// What the caller holds: the kept session, forwarded. It remembers whether
// a transaction is open and whether the session failed, which decide how it
// goes back.
class ConnectionPool::Lease : public DriverConnection {
public:
    Lease(ConnectionPool& pool, Login login, bool withSetUp, std::unique_ptr<DriverConnection> session, bool reused,
          const PoolSettings& settings, Clock::time_point openedAt)
        : pool_(pool), login_(std::move(login)), withSetUp_(withSetUp), session_(std::move(session)),
          reused_(reused), settings_(settings), openedAt_(openedAt) {}

    // The rollback runs before the pool can keep the session, so an idle session never carries an
    // open transaction to its next caller; a rollback that throws marks the session failed, so
    // giveBack closes it rather than keeping it.
    ~Lease() override {
        if (inTransaction_ && !failed_) {
            try {
                session_->rollback();
            } catch (const std::exception&) {
                failed_ = true;
            }
        }
        pool_.giveBack(login_, withSetUp_, std::move(session_), failed_, discarded_, settings_, openedAt_);
    }

private:
    // A lost session stays lost: nothing more runs on it.
    template <class F>
    decltype(auto) watched(F&& f) {
        // Only ConnectionLost, or DatabaseTimeout, which derives from it, marks the session
        // failed; a plain DatabaseError such as a refused statement leaves it usable and
        // returnable to the pool.
        if (failed_) throw ConnectionLost("Connection to the database lost: this session can no longer be used");
        try {
            return f();
        } catch (const ConnectionLost&) {
            failed_ = true;
            throw;
        }
    }

public:
    ResultSet query(const std::string& sql, const NamedParams& params) override {
        return watched([&] { return session_->query(sql, params); });
    }
    long long execute(const std::string& sql, const NamedParams& params) override {
        return watched([&] { return session_->execute(sql, params); });
    }
    void beginTransaction() override {
        watched([&] { session_->beginTransaction(); });
        // Set only once the begin succeeded, so a begin that threw does not make the destructor
        // try a rollback.
        inTransaction_ = true;
    }
    void commit() override {
        watched([&] { session_->commit(); });
        inTransaction_ = false;
    }
    void rollback() override {
        // Cleared before the call, so a rollback that throws is not retried by the destructor.
        inTransaction_ = false;
        watched([&] { session_->rollback(); });
    }
    bool reused() const override { return reused_; }
    // Only marks the lease: the session closes when the lease is destroyed, and unlike a failure
    // it takes no idle sessions with it.
    void discard() override { discarded_ = true; }

private:
    ConnectionPool& pool_;
    Login login_;
    bool withSetUp_;
    std::unique_ptr<DriverConnection> session_;
    bool reused_;
    PoolSettings settings_;
    Clock::time_point openedAt_;
    bool inTransaction_ = false;
    bool failed_ = false;
    bool discarded_ = false;
};

namespace {

// Moves every idle session of `entry` to `closing`, which logs them off
// once the pool's lock is let go. `open` counts idle sessions too.
template <class Entry>
void takeIdle(Entry& entry, std::vector<std::unique_ptr<DriverConnection>>& closing) {
    for (auto& list : entry.idle) {
        for (auto& i : list) closing.push_back(std::move(i.session));
        // Each idle session is counted in `open`, so the count drops by exactly the number moved
        // out.
        entry.open -= static_cast<int>(list.size());
        list.clear();
    }
}

}  // namespace

ConnectionPool& ConnectionPool::instance() {
    static ConnectionPool pool;
    return pool;
}

// reaper_ is declared after every other member, so the mutex, condition variables and map already
// exist when the thread starts closeExpired.
ConnectionPool::ConnectionPool() : reaper_([this] { closeExpired(); }) {}

ConnectionPool::~ConnectionPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the reaper's wait cannot miss it; giveBack also checks it and
        // closes sessions rather than keeping them.
        stopping_ = true;
    }
    reaperWake_.notify_all();
    // Joined before clear() so the reaper no longer touches entries_ while the idle sessions are
    // taken.
    reaper_.join();
    clear();
}

std::unique_ptr<DriverConnection> ConnectionPool::acquire(const Login& login, bool withSetUp,
                                                          const PoolSettings& settings,
                                                          std::chrono::milliseconds wait, const Opener& open) {
    // One deadline for the whole call: with a wait of 5000 ms and a wake-up at 2 s that finds
    // nothing, the next wait lasts only about 3 s.
    const auto deadline = Clock::now() + wait;
    std::unique_lock lock(mutex_);
    for (;;) {
        auto& entry = entries_[login];
        auto& idle = entry.idle[withSetUp];
        if (!idle.empty()) {
            // Taken from the back, the most recently used, so the older sessions stay idle and
            // reach their close-by time.
            auto kept = std::move(idle.back());
            idle.pop_back();
            return std::make_unique<Lease>(*this, login, withSetUp, std::move(kept.session), true, settings,
                                           kept.openedAt);
        }
        if (entry.open < settings.maxPerLogin) {
            // The slot is counted before the lock is let go, so callers racing during the slow
            // logon cannot open more than maxPerLogin between them.
            ++entry.open;
            lock.unlock();
            try {
                const auto openedAt = Clock::now();
                // openedAt is read before open() runs, so maxAge counts from just before the
                // logon.
                return std::make_unique<Lease>(*this, login, withSetUp, open(), false, settings, openedAt);
            } catch (...) {
                lock.lock();
                // A refused logon leaves nothing behind, its password least of all.
                const auto it = entries_.find(login);
                // The entry still exists, since this caller's count kept it above zero; waiters
                // are woken because the slot is free again.
                if (--it->second.open == 0) entries_.erase(it);
                returned_.notify_all();
                throw;
            }
        }
        // At the ceiling, an idle session of the other kind makes room.
        if (auto& other = entry.idle[!withSetUp]; !other.empty()) {
            // The least recently used session of the other kind goes; the count drops before the
            // lock is let go, and the loop restarts so the freed slot is claimed under the lock.
            auto spare = std::move(other.front().session);
            other.erase(other.begin());
            --entry.open;
            lock.unlock();
            spare.reset();
            lock.lock();
            continue;
        }
        // On a timeout the state is checked once more, since a session may have come back just as
        // the wait ended; if room appeared, the loop takes it.
        if (returned_.wait_until(lock, deadline) == std::cv_status::timeout) {
            auto& now = entries_[login];
            if (now.idle[withSetUp].empty() && now.open >= settings.maxPerLogin)
                throw DatabaseError("No free database connection: user " + login.user + " already holds " +
                                    std::to_string(now.open) + " connections to " + login.database +
                                    " ([Database] MaxConnectionsPerLogin), and none came free within " +
                                    std::to_string(wait.count() / 1000) + " s");
        }
    }
}

void ConnectionPool::giveBack(const Login& login, bool withSetUp, std::unique_ptr<DriverConnection> session,
                              bool failed, bool discarded, const PoolSettings& settings,
                              Clock::time_point openedAt) {
    std::vector<std::unique_ptr<DriverConnection>> closing;
    {
        std::lock_guard lock(mutex_);
        auto& entry = entries_[login];
        const auto now = Clock::now();
        // A maxAge of zero or less means no age limit. With idleTimeout 60 s and maxAge 300 s, a
        // session opened 290 s ago closes in 10 s; one opened 310 s ago closes now.
        const auto tooOld = settings.maxAge.count() > 0 ? openedAt + settings.maxAge : Clock::time_point::max();
        const auto closesAt = std::min(now + settings.idleTimeout, tooOld);
        // An idleTimeout of zero or less keeps nothing idle.
        if (failed || discarded || settings.idleTimeout.count() <= 0 || closesAt <= now || stopping_) {
            --entry.open;
            closing.push_back(std::move(session));
        } else {
            entry.idle[withSetUp].push_back({std::move(session), openedAt, closesAt});
        }
        // A failed session most likely means the server restarted or the
        // network broke: the idle sessions to the same server went with it.
        if (failed) {
            for (auto& [other, e] : entries_) {
                // Matched on driver identity and database only, so idle sessions of every user of
                // that server close; sessions in use are left to fail on their own.
                if (other.driver == login.driver && other.database == login.database) takeIdle(e, closing);
            }
        }
        std::erase_if(entries_, [](const auto& e) { return e.second.open == 0; });
    }
    // Waiters in acquire retry, and the reaper wakes to take in the new close-by time, which may
    // come before the one it sleeps until or may be the first it has.
    returned_.notify_all();
    reaperWake_.notify_all();
    closing.clear();  // logged off outside the lock
}

void ConnectionPool::closeExpired() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<std::unique_ptr<DriverConnection>> closing;
        auto next = Clock::time_point::max();
        const auto now = Clock::now();
        for (auto it = entries_.begin(); it != entries_.end();) {
            auto& entry = it->second;
            for (auto& list : entry.idle) {
                // Sessions whose closesAt is at or before now move to the tail, where they are
                // taken out.
                const auto expired = std::partition(list.begin(), list.end(),
                                                    [&](const Idle& i) { return i.closesAt > now; });
                for (auto i = expired; i != list.end(); ++i) closing.push_back(std::move(i->session));
                entry.open -= static_cast<int>(list.end() - expired);
                list.erase(expired, list.end());
                for (const auto& i : list) next = std::min(next, i.closesAt);
            }
            if (entry.open == 0) it = entries_.erase(it);
            else ++it;
        }
        if (!closing.empty()) {
            lock.unlock();
            closing.clear();
            lock.lock();
            returned_.notify_all();
            // The scan repeats with a fresh time, since logging off took time during which more
            // sessions may have expired.
            continue;
        }
        // With nothing idle the reaper sleeps until giveBack or the destructor wakes it; a
        // spurious wake-up only costs a rescan.
        if (next == Clock::time_point::max()) reaperWake_.wait(lock);
        else reaperWake_.wait_until(lock, next);
    }
}

void ConnectionPool::clear() {
    std::vector<std::unique_ptr<DriverConnection>> closing;
    {
        std::lock_guard lock(mutex_);
        // Only idle sessions close; those in use stay counted, and on their return giveBack may
        // keep them idle again.
        for (auto& [login, entry] : entries_) takeIdle(entry, closing);
        std::erase_if(entries_, [](const auto& e) { return e.second.open == 0; });
    }
    returned_.notify_all();
}

std::size_t ConnectionPool::idleCount() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // idle[0] holds sessions without the set-up, idle[1] those with it.
    for (const auto& [login, entry] : entries_) n += entry.idle[0].size() + entry.idle[1].size();
    return n;
}

int ConnectionPool::openCount(const Login& login) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(login);
    return it == entries_.end() ? 0 : it->second.open;
}

PooledDriver::PooledDriver(std::shared_ptr<Driver> inner, std::string identity, PoolSettings settings,
                           std::chrono::milliseconds wait, ConnectionPool& pool)
    : inner_(std::move(inner)), identity_(std::move(identity)), settings_(settings), wait_(wait), pool_(pool) {}

std::unique_ptr<DriverConnection> PooledDriver::connect(const std::string& database, const std::string& user,
                                                        const std::string& password) {
    // A plain connect asks for a session without the set-up.
    return session(database, user, password, false);
}

std::unique_ptr<DriverConnection> PooledDriver::session(const std::string& database, const std::string& user,
                                                        const std::string& password, bool withSetUp) {
    // The key uses identity_, not the inner driver, so sessions opened with different settings
    // never mix; the opener captures the arguments by reference, which holds because acquire calls
    // it before returning.
    return pool_.acquire({identity_, database, user, password}, withSetUp, settings_, wait_,
                         [&] { return inner_->connect(database, user, password); });
}

}  // namespace molvanta::db
