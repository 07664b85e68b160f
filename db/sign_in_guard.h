#pragma once

#include "db/driver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace molvanta::db {

// config.ini [Server]: SignInLockSeconds (60) and SignInAttempts (5).
struct SignInSettings {
    std::chrono::seconds lock{60};
    int attempts = 5;

    static SignInSettings fromConfig();
};

// Holds back logons the database is sure to refuse, so that a job with an
// old password, or someone trying passwords, cannot lock the account in the
// database (Oracle locks it after FAILED_LOGIN_ATTEMPTS):
//  - a user and password the database refused are not tried again, from
//    any address, for the lock time, doubled at each further refusal up to
//    an hour. Only a salted hash of the pair is kept, never the password;
//  - after `attempts` refusals in a row for one user from one address, that
//    address is held back for that user for the lock time, doubled at each
//    further lock up to a quarter of an hour. A logon that works ends it.
// Each kind of entry is bounded; the least recently used goes first.
class SignInGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::size_t defaultCapacity = 10000;

    explicit SignInGuard(Clock clock = &std::chrono::steady_clock::now, std::size_t capacity = defaultCapacity);

    // The process's guard.
    static SignInGuard& instance();

    // Throws RetryLater when the logon must not reach the database now.
    void check(const std::string& address, const std::string& database, const std::string& user,
               const std::string& password, const SignInSettings& settings);
    void refused(const std::string& address, const std::string& database, const std::string& user,
                 const std::string& password, const SignInSettings& settings);
    void accepted(const std::string& address, const std::string& database, const std::string& user,
                  const std::string& password);

    // For /metrics: logons the database refused, logons held back.
    std::uint64_t failures() const { return failures_; }
    std::uint64_t refusals() const { return refusals_; }
    std::size_t entries() const { return entries_; }

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Pair {
        int refusals = 0;
        Time until{};
    };
    struct Address {
        std::string address, user;  // for the log line
        int inARow = 0;
        int locks = 0;
        Time until{};
    };
    template <class Entry>
    class Lru {
    public:
        Entry* find(const std::string& key);
        Entry& take(const std::string& key, std::size_t capacity);
        void erase(const std::string& key);
        std::size_t size() const { return index_.size(); }

    private:
        std::list<std::pair<std::string, Entry>> order_;  // most recently used first
        std::unordered_map<std::string, typename std::list<std::pair<std::string, Entry>>::iterator> index_;
    };

    std::string pairKey(const std::string& database, const std::string& user, const std::string& password) const;
    static std::string addressKey(const std::string& address, const std::string& database, const std::string& user);
    void updateEntries();

    Clock clock_;
    const std::size_t capacity_;
    const std::string salt_;
    mutable std::mutex mutex_;
    Lru<Pair> pairs_;
    Lru<Address> addresses_;
    std::atomic<std::size_t> entries_{0};  // nothing to look up while 0: a correct logon costs nothing more
    std::atomic<std::uint64_t> failures_{0};
    std::atomic<std::uint64_t> refusals_{0};
};

// The session `driver` opens for the login, unless the process's guard
// holds the logon back (RetryLater); the guard learns the outcome.
std::unique_ptr<DriverConnection> guardedSession(Driver& driver, const std::string& database, const std::string& user,
                                                 const std::string& password, bool withSetUp);

}  // namespace molvanta::db
