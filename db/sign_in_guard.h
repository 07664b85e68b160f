#pragma once

#include "common/keyed_hash.h"
#include "db/driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace molvanta::db {

// config.ini [Server]: SignInLockSeconds (60), SignInAttempts (5),
// SignInAccountBudget (4) and SignInAddressAttempts (20).
struct SignInSettings {
    std::chrono::seconds lock{60};
    int attempts = 5;
    int accountBudget = 4;
    int addressAttempts = 20;
    // How long a logon waits for a unit that logons under way hold.
    std::chrono::milliseconds unitWait{std::chrono::seconds(30)};

    static SignInSettings fromConfig();
};

// The longest password the server hands to the database, in bytes.
inline constexpr std::size_t longestPassword = 1024;

// Holds back logons the database is sure to refuse, so that a job with an
// old password, or someone trying passwords, cannot lock the account in the
// database. Oracle locks an account after FAILED_LOGIN_ATTEMPTS refusals
// since its last successful logon, from any address; so does the guard,
// earlier:
//  - an account (the name Oracle logs on to) takes at most `accountBudget`
//    refusals since its last successful logon. A logon takes a unit before
//    it starts, so parallel calls cannot all pass; past the budget only a
//    password this instance has seen accepted for the account is tried. The
//    hold ends with a successful logon or an operator's release, never by
//    itself: Oracle's count does not fall with time;
//  - a user and password the database refused are not tried again, from
//    any address, for the lock time, doubled at each further refusal up to
//    an hour;
//  - after `attempts` refusals in a row for one user from one address, that
//    address is held back for that user for the lock time, doubled at each
//    further lock up to a quarter of an hour. A logon that works ends it;
//  - an address (an IPv6 one by its /64) takes at most `addressAttempts`
//    refusals an hour, whatever the users; then it is held for the hour.
//    Like the account's budget, a logon takes its unit before it starts,
//    so no parallelism gets more logons of unknown passwords through.
// Only salted hashes of passwords are kept. Memory is bounded per kind of
// entry, least recently used first, but an entry that holds something back
// is never pushed out for one that holds nothing.
class SignInGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::size_t defaultCapacity = 10000;

    // A logon under way. It gives its units of the account's budget and the
    // address's hour back unless it was settled as accepted or refused; it may be settled from
    // another thread, late (a refusal after the caller stopped waiting).
    class Attempt {
    public:
        ~Attempt();
        Attempt(const Attempt&) = delete;
        Attempt& operator=(const Attempt&) = delete;
        void accepted();
        void refused();

    private:
        friend class SignInGuard;
        Attempt(SignInGuard& guard, SignInSettings settings) : guard_(guard), settings_(settings) {}

        SignInGuard& guard_;
        SignInSettings settings_;
        std::string address, group, account, accountKey, pairKey, addressUserKey;
        bool reserved = false;
        std::atomic<bool> settled{false};
    };

    // What /monitor lists: a held account or address.
    struct Hold {
        enum class Kind { Account, Address } kind;
        std::string name;      // "ERP/SCOTT" or the address (its /64)
        std::chrono::system_clock::time_point since;
        int refusals = 0;      // since the last successful logon, or this hour
        std::string lastAddress;
    };

    explicit SignInGuard(Clock clock = &std::chrono::steady_clock::now, std::size_t capacity = defaultCapacity);

    // The process's guard.
    static SignInGuard& instance();

    // Throws LogonRefused (as a wrong password) for a user name Oracle could
    // not take or a password too long to be one, and RetryLater when
    // the logon must not reach the database now.
    std::shared_ptr<Attempt> begin(const std::string& address, const std::string& database, const std::string& user,
                                   const std::string& password, const SignInSettings& settings);

    std::vector<Hold> holds() const;
    // Ends the hold of an account ("ERP/SCOTT") or an address; false when
    // nothing of that name is held.
    bool release(Hold::Kind kind, const std::string& name);

    // For /metrics.
    std::uint64_t databaseRefusals() const { return databaseRefusals_; }
    std::uint64_t logonsHeldBack() const { return logonsHeldBack_; }
    std::uint64_t budgetSpent() const { return budgetSpent_; }
    std::size_t heldAccounts() const;
    std::size_t entriesKept() const;

private:
    using Time = std::chrono::steady_clock::time_point;
    struct Pair {
        int refusals = 0;
        Time until{};
    };
    struct AddressUser {
        int inARow = 0;
        int locks = 0;
        Time until{};
    };
    struct Account {
        std::string name;  // for /monitor
        int spent = 0;     // refusals since the last successful logon
        int inFlight = 0;  // units taken by logons under way
        std::vector<std::string> seen;  // hashes of passwords accepted, newest last
        bool knows(const std::string& pairKey) const { return std::ranges::count(seen, pairKey) > 0; }
        std::chrono::system_clock::time_point heldSince{};  // the epoch while not held
        std::string lastAddress;
    };
    struct AddressHour {
        Time from{};
        int refusals = 0;
        std::chrono::system_clock::time_point heldSince{};
        std::string lastAddress;
        int inFlight = 0;  // units taken by logons under way; they outlive the hour they began in
        int refusalsWithin(Time now) const;  // this hour's refusals
    };
    template <class Entry>
    class Lru {
    public:
        using Holds = std::function<bool(const Entry&)>;
        Entry* find(const std::string& key);
        // Makes room by the least recently used entry that holds nothing;
        // when every entry holds something, grows instead.
        Entry& take(const std::string& key, std::size_t capacity, const Holds& holds);
        void erase(const std::string& key);
        std::size_t size() const { return index_.size(); }
        template <class F>
        void forEach(F&& f) const {
            for (const auto& [key, entry] : order_) f(key, entry);
        }
        template <class F>
        void forEach(F&& f) {
            for (auto& [key, entry] : order_) f(key, entry);
        }

    private:
        std::list<std::pair<std::string, Entry>> order_;  // most recently used first
        std::unordered_map<std::string, typename std::list<std::pair<std::string, Entry>>::iterator> index_;
    };

    void checkPair(const Attempt& attempt, Time now);
    void checkAddress(const Attempt& attempt, const std::string& user, Time now);
    void reserve(Attempt& attempt, const std::string& user, std::unique_lock<std::mutex>& lock);
    void settleAccepted(Attempt& attempt);
    void settleRefused(Attempt& attempt);
    void giveBack(Attempt& attempt);
    void countAddressRefusal(const Attempt& attempt, Time now);
    static bool accountHolds(const Account& account);
    static std::function<bool(const AddressHour&)> addressHolds(Time now);
    [[noreturn]] void holdBack(const std::string& message, long seconds);

    Clock clock_;
    const std::size_t capacity_;
    const KeyedHash hash_;
    mutable std::mutex mutex_;
    std::condition_variable unitFreed_;
    Lru<Pair> pairs_;
    Lru<AddressUser> addressUsers_;
    Lru<Account> accounts_;
    Lru<AddressHour> addressHours_;
    std::atomic<std::uint64_t> databaseRefusals_{0};
    std::atomic<std::uint64_t> logonsHeldBack_{0};
    std::atomic<std::uint64_t> budgetSpent_{0};
};

// The logon attempt under way on this thread, for a driver that may learn
// its outcome after the caller stopped waiting; null outside one.
std::shared_ptr<SignInGuard::Attempt> currentSignInAttempt();

// The session `driver` opens for the login, unless the process's guard
// holds the logon back (RetryLater); the guard learns the outcome.
std::unique_ptr<DriverConnection> guardedSession(Driver& driver, const std::string& database, const std::string& user,
                                                 const std::string& password, bool withSetUp);

}  // namespace molvanta::db
