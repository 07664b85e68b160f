/*
 * Decides whether each logon may reach the database, then learns its outcome. guardedSession calls
 * begin, which checks under one mutex, in order: the lock on this password, the address's hourly
 * hold, and this user's lock at this address. It then reserves one unit of the account's budget
 * and one of the address's hour, waiting on a condition variable while logons under way hold them.
 * The returned Attempt is settled as accepted or refused, or gives its units back when destroyed,
 * and every settling path wakes the waiters. State lives in four size-bounded LRU tables, keyed by
 * password hash, by address group with account, by account, and by address group.
 */
#include "db/sign_in_guard.h"

#include "common/address_list.h"
#include "common/call_context.h"
#include "common/journal.h"
#include "common/retry_later.h"
#include "common/settings.h"
#include "db/account_name.h"
#include "db/database_errors.h"

#include <algorithm>
#include <cstdio>

namespace molvanta::db {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds longestPairLock = 1h;
constexpr std::chrono::seconds longestAddressLock = 15min;
// An address's count of refusals runs for this long from its first refusal, after which
// refusalsWithin reads zero.
constexpr std::chrono::seconds addressWindow = 1h;
// Oracle has one password per account (two while a new one rolls over).
constexpr std::size_t passwordsRemembered = 2;

// The attempt that AttemptScope installs on this thread and currentSignInAttempt returns; being
// thread_local, each concurrent logon sees only its own.
thread_local std::shared_ptr<SignInGuard::Attempt> currentAttempt;

// The lock time doubled `times` times, never beyond `longest`.
std::chrono::seconds doubled(std::chrono::seconds lock, int times, std::chrono::seconds longest) {
    // The loop stops once lock reaches longest, so doubling cannot run away. For example, with 60
    // s and longest 1 h, times 7 goes 120, 240, 480, 960, 1920, 3840, stops there, and min returns
    // 3600.
    for (int i = 0; i < times && lock < longest; ++i) lock *= 2;
    return std::min(lock, longest);
}

long secondsLeft(std::chrono::steady_clock::time_point until, std::chrono::steady_clock::time_point now) {
    // Rounded up and never below 1, so a wait of 0.2 s, or one already past, is reported as 1 s
    // rather than 0.
    const auto left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
    return std::max<long>(left, 1);
}

// A user name as the caller wrote it may hold anything; a log line stays one line.
std::string printable(const std::string& text) {
    std::string out;
    // Only the first 64 bytes are kept. Each byte outside printable ASCII, including every byte of
    // a multibyte character, becomes '?'.
    for (const unsigned char c : text.substr(0, 64)) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return out;
}

std::string shownAddress(const std::string& address) { return address.empty() ? "the server itself" : address; }

// What a caller sees for a name or password the database could not take:
// the same as for a wrong password, so nothing tells the two apart.
[[noreturn]] void refuseAsWrongPassword() {
    throw LogonRefused("ORA-01017: invalid username/password; logon denied");
}

// A default (zero) system_clock time point means not held; acceptance and release reset heldSince
// to {}.
bool held(std::chrono::system_clock::time_point since) { return since != std::chrono::system_clock::time_point{}; }

// Sets the attempt under way for the lifetime of the scope.
class AttemptScope {
public:
    // The previous attempt is saved and restored by the destructor, so nested scopes on one thread
    // unwind to the outer attempt.
    explicit AttemptScope(std::shared_ptr<SignInGuard::Attempt> attempt) : previous_(std::move(currentAttempt)) {
        currentAttempt = std::move(attempt);
    }
    ~AttemptScope() { currentAttempt = std::move(previous_); }
    AttemptScope(const AttemptScope&) = delete;
    AttemptScope& operator=(const AttemptScope&) = delete;

private:
    std::shared_ptr<SignInGuard::Attempt> previous_;
};

}  // namespace

std::shared_ptr<SignInGuard::Attempt> currentSignInAttempt() { return currentAttempt; }

SignInSettings SignInSettings::fromConfig() {
    return {std::chrono::duration_cast<std::chrono::seconds>(
                readSeconds("Server", "SignInLockSeconds", std::chrono::seconds(60))),
            static_cast<int>(readPositiveSetting("Server", "SignInAttempts", 5)),
            static_cast<int>(readPositiveSetting("Server", "SignInAccountBudget", 4)),
            static_cast<int>(readPositiveSetting("Server", "SignInAddressAttempts", 20))};
}

template <class Entry>
Entry* SignInGuard::Lru<Entry>::find(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    // A hit moves the entry to the front as most recently used. splice keeps std::list iterators
    // valid, so index_ needs no update.
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
}

template <class Entry>
Entry& SignInGuard::Lru<Entry>::take(const std::string& key, std::size_t capacity, const Holds& holds) {
    if (auto* entry = find(key)) return *entry;
    // An entry that holds something goes to the front: it is never the one
    // pushed out, and the next search does not pass it again.
    for (std::size_t looked = 0; index_.size() >= capacity && looked < index_.size(); ++looked) {
        if (holds(order_.back().second)) {
            order_.splice(order_.begin(), order_, std::prev(order_.end()));
            continue;
        }
        index_.erase(order_.back().first);
        order_.pop_back();
    }
    order_.emplace_front(key, Entry{});
    index_.emplace(key, order_.begin());
    return order_.front().second;
}

template <class Entry>
void SignInGuard::Lru<Entry>::erase(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return;
    order_.erase(it->second);
    index_.erase(it);
}

SignInGuard::SignInGuard(Clock clock, std::size_t capacity)
    : clock_(std::move(clock)), capacity_(std::max<std::size_t>(capacity, 1)) {}

SignInGuard& SignInGuard::instance() {
    // Built on first use with the steady clock and the default capacity; the language makes this
    // initialization thread-safe.
    static SignInGuard guard;
    return guard;
}

SignInGuard::Attempt::~Attempt() {
    // exchange lets only the first of accepted, refused or destruction act. An attempt never
    // settled, for example because the driver threw something other than LogonRefused, gives its
    // units back here.
    if (!settled.exchange(true)) guard_.giveBack(*this);
}

// Notifies only after settleAccepted has released the mutex. Waiters for the same account then
// find the password known and pass at once.
void SignInGuard::Attempt::accepted() {
    if (settled.exchange(true)) return;
    guard_.settleAccepted(*this);
    guard_.unitFreed_.notify_all();
}

void SignInGuard::Attempt::refused() {
    if (settled.exchange(true)) return;
    guard_.settleRefused(*this);
    guard_.unitFreed_.notify_all();
}

void SignInGuard::holdBack(const std::string& message, long seconds) {
    // Counted before the throw; the seconds go to the caller as the time to wait before retrying.
    ++logonsHeldBack_;
    throw RetryLater(message, seconds);
}

std::shared_ptr<SignInGuard::Attempt> SignInGuard::begin(const std::string& address, const std::string& database,
                                                         const std::string& user, const std::string& password,
                                                         const SignInSettings& settings) {
    const auto name = accountName(user);
    // A name accountName rejects, or an overlong password, is refused before any table is touched,
    // so it costs no budget and leaves no entry.
    if (!name || password.size() > longestPassword) refuseAsWrongPassword();
    std::shared_ptr<Attempt> attempt(new Attempt(*this, settings));
    attempt->address = address;
    attempt->group = addressGroup(address);
    attempt->account = name->account;
    // Keys join fields with a newline. Database ERP and account SCOTT give "ERP\nSCOTT", which
    // reserve shows as ERP/SCOTT. pairKey is a keyed hash, so no password is stored.
    attempt->accountKey = database + '\n' + name->account;
    attempt->pairKey = hash_({database, name->account, password});
    attempt->addressUserKey = attempt->group + '\n' + attempt->accountKey;
    // All checks run under one lock. If any of them throws RetryLater, the lock is released and
    // the discarded attempt's destructor finds nothing reserved.
    std::unique_lock lock(mutex_);
    const auto now = clock_();
    checkPair(*attempt, now);
    checkAddress(*attempt, user, now);
    reserve(*attempt, user, lock);
    return attempt;
}

void SignInGuard::checkPair(const Attempt& attempt, Time now) {
    // A refused password stays locked for this account from every address until `until`.
    if (const auto* pair = pairs_.find(attempt.pairKey); pair && now < pair->until) {
        const auto wait = secondsLeft(pair->until, now);
        holdBack("The database refused this password for user " + attempt.account + "; it is not tried again for " +
                     std::to_string(wait) + " s",
                 wait);
    }
}

void SignInGuard::checkAddress(const Attempt& attempt, const std::string& user, Time now) {
    const auto* account = accounts_.find(attempt.accountKey);
    const bool known = account && account->knows(attempt.pairKey);
    // The plant's jobs share their host with its people: a password known to
    // work is no guess, whatever else that host sent.
    if (const auto* hour = addressHours_.find(attempt.group);
        !known && hour && held(hour->heldSince) && now < hour->from + addressWindow) {
        const auto wait = secondsLeft(hour->from + addressWindow, now);
        holdBack("Too many refused sign-ins from this address; try again in " + std::to_string(wait) + " s", wait);
    }
    // This lock applies only while `until` is still ahead and the run of refusals has reached
    // attempts. The address hold is checked first, so its message takes precedence.
    if (const auto* entry = addressUsers_.find(attempt.addressUserKey);
        entry && now < entry->until && entry->inARow >= attempt.settings_.attempts) {
        const auto wait = secondsLeft(entry->until, now);
        holdBack("Too many refused sign-ins of user " + printable(user) + " from this address; try again in " +
                     std::to_string(wait) + " s",
                 wait);
    }
}

// Units that logons under way hold come back once the database answers: a
// burst of the plant's own calls waits for them instead of being turned away,
// and passes at once when one of them proves the password. A logon takes a
// unit of its account and one of its address together, or neither.
void SignInGuard::reserve(Attempt& attempt, const std::string& user, std::unique_lock<std::mutex>& lock) {
    // The deadline is fixed once, so repeated wake-ups cannot stretch the total wait beyond
    // unitWait.
    const auto deadline = std::chrono::steady_clock::now() + attempt.settings_.unitWait;
    for (;;) {
        // take is repeated on every pass because wait_until releases the mutex, and other threads
        // may change the tables meanwhile; references from an earlier pass are not reused.
        auto& account = accounts_.take(attempt.accountKey, capacity_, &accountHolds);
        account.name = attempt.accountKey.substr(0, attempt.accountKey.find('\n')) + '/' + attempt.account;
        // A known password takes no unit and skips the budget and address checks, so a held
        // account still admits a password accepted before.
        if (account.knows(attempt.pairKey)) return;
        const auto now = clock_();
        const int budget = attempt.settings_.accountBudget;
        // A held account is not waited on: only an acceptance or a release ends the hold, so the
        // hint is just the configured lock time.
        if (account.spent >= budget) {
            const auto wait = attempt.settings_.lock.count();
            holdBack("Sign-ins of user " + printable(user) + " are held back: the database refused " +
                         std::to_string(account.spent) +
                         " since its last successful sign-in. Only a password that has worked here is tried until "
                         "one succeeds or an operator releases the account",
                     wait);
        }
        auto& hour = addressHours_.take(attempt.group, capacity_, addressHolds(now));
        // Held while this logon waited: the refusals of the ones it waited for.
        if (held(hour.heldSince) && now < hour.from + addressWindow) {
            const auto wait = secondsLeft(hour.from + addressWindow, now);
            holdBack("Too many refused sign-ins from this address; try again in " + std::to_string(wait) + " s", wait);
        }
        // A unit is free while the refusals so far plus logons under way stay below the limit. For
        // example, budget 4, spent 2 and inFlight 2 make 4, which is not below 4, so this logon
        // waits.
        const bool accountFree = account.spent + account.inFlight < budget;
        const bool addressFree = hour.refusalsWithin(now) + hour.inFlight < attempt.settings_.addressAttempts;
        // Both units are taken together or not at all, so reserved means exactly one unit of each
        // is to be given back.
        if (accountFree && addressFree) {
            ++account.inFlight;
            ++hour.inFlight;
            attempt.reserved = true;
            return;
        }
        // The mutex is released while waiting, and a wake-up may be spurious, so each pass
        // re-evaluates everything. The message names the address when the account had room, and
        // otherwise the user.
        if (unitFreed_.wait_until(lock, deadline) == std::cv_status::timeout)
            holdBack(accountFree ? "Other sign-ins from this address are under way; try again in 1 s"
                                 : "Other sign-ins of user " + printable(user) + " are under way; try again in 1 s",
                     1);
    }
}

void SignInGuard::giveBack(Attempt& attempt) {
    // Uses find rather than take, so giving back never creates an entry.
    if (!attempt.reserved) return;
    {
        std::lock_guard lock(mutex_);
        if (auto* account = accounts_.find(attempt.accountKey)) --account->inFlight;
        if (auto* hour = addressHours_.find(attempt.group)) --hour->inFlight;
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    unitFreed_.notify_all();
}

void SignInGuard::settleAccepted(Attempt& attempt) {
    std::lock_guard lock(mutex_);
    // take creates the account entry if it is missing, so the accepted password is always
    // recorded.
    auto& account = accounts_.take(attempt.accountKey, capacity_, &accountHolds);
    if (attempt.reserved) --account.inFlight;
    if (auto* hour = addressHours_.find(attempt.group); hour && attempt.reserved) --hour->inFlight;
    account.spent = 0;
    account.heldSince = {};
    // The hash moves to the newest end and at most two are kept. Accepting C with [A,B] gives
    // [A,B,C], then [B,C]; accepting A again with [A,B] gives [B,A].
    std::erase(account.seen, attempt.pairKey);
    account.seen.push_back(attempt.pairKey);
    if (account.seen.size() > passwordsRemembered) account.seen.erase(account.seen.begin());
    // The lock on this password and this address's run of refusals for the user end with the
    // success.
    pairs_.erase(attempt.pairKey);
    addressUsers_.erase(attempt.addressUserKey);
}

void SignInGuard::settleRefused(Attempt& attempt) {
    ++databaseRefusals_;
    ++budgetSpent_;
    const auto& settings = attempt.settings_;
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // A pair entry is kept from eviction only while its lock still runs.
    auto& pair = pairs_.take(attempt.pairKey, capacity_, [now](const Pair& p) { return now < p.until; });
    // The lock uses the refusals counted before this one. With a 60 s lock time the first refusal
    // locks for 60 s, the second for 120 s, the third for 240 s, and the lock is capped at an
    // hour.
    pair.until = now + doubled(settings.lock, pair.refusals, longestPairLock);
    ++pair.refusals;

    auto& entry =
        addressUsers_.take(attempt.addressUserKey, capacity_, [now](const AddressUser& a) { return now < a.until; });
    // Once locked, every further refusal locks again, for longer.
    if (++entry.inARow >= settings.attempts) {
        // With a 60 s lock time and 5 attempts, the fifth refusal in a row locks for 60 s, the
        // sixth for 120 s, and so on up to 900 s. inARow falls only when acceptance erases the
        // entry, or when the entry is evicted.
        const auto lockTime = doubled(settings.lock, entry.locks, longestAddressLock);
        entry.until = now + lockTime;
        ++entry.locks;
        logLine(stderr, LogPriority::Warning,
                "sign-in: user " + printable(attempt.account) + " from " + shownAddress(attempt.address) +
                    " held back for " + std::to_string(lockTime.count()) + " s after " +
                    std::to_string(entry.inARow) + " refused sign-ins");
    }
    // Runs with the mutex still held and also gives back the address unit.
    countAddressRefusal(attempt, now);

    auto& account = accounts_.take(attempt.accountKey, capacity_, &accountHolds);
    // The unit is given back in the same step that spent rises, so spent plus inFlight does not
    // change across a refusal.
    if (attempt.reserved) --account.inFlight;
    // A password that worked and now fails was changed: none of the old ones is known any more.
    if (account.knows(attempt.pairKey)) account.seen.clear();
    ++account.spent;
    account.lastAddress = attempt.address;
    // heldSince uses the system clock because operators see it. It is set only once, so the
    // warning is logged only when the hold begins.
    if (account.spent >= settings.accountBudget && !held(account.heldSince)) {
        account.heldSince = std::chrono::system_clock::now();
        logLine(stderr, LogPriority::Warning,
                "sign-in: account " + printable(account.name) + " held after " + std::to_string(account.spent) +
                    " refused sign-ins (the last from " + shownAddress(attempt.address) +
                    "); it is tried again with a password that has worked here, or once an operator releases it");
    }
}

void SignInGuard::countAddressRefusal(const Attempt& attempt, Time now) {
    auto& hour = addressHours_.take(attempt.group, capacity_, addressHolds(now));
    if (attempt.reserved) --hour.inFlight;
    // A refusal after the window has passed starts a new window at now and clears the old hold.
    // For example, a window opened at t=0 and a refusal at t=65 min set from to 65 min and count
    // 1.
    if (hour.refusalsWithin(now) == 0) {
        hour.from = now;
        hour.refusals = 0;
        hour.heldSince = {};
    }
    ++hour.refusals;
    hour.lastAddress = attempt.address;
    // With 20 address attempts, the twentieth refusal inside the window holds the group until from
    // plus an hour.
    if (hour.refusals >= attempt.settings_.addressAttempts && !held(hour.heldSince)) {
        hour.heldSince = std::chrono::system_clock::now();
        logLine(stderr, LogPriority::Warning,
                "sign-in: address " + shownAddress(attempt.group) + " held for the rest of the hour after " +
                    std::to_string(hour.refusals) + " refused sign-ins");
    }
}

// Known passwords count too: only someone who knows one makes such an entry.
bool SignInGuard::accountHolds(const Account& account) {
    return held(account.heldSince) || account.inFlight > 0 || !account.seen.empty();
}

int SignInGuard::AddressHour::refusalsWithin(Time now) const { return now < from + addressWindow ? refusals : 0; }

std::function<bool(const SignInGuard::AddressHour&)> SignInGuard::addressHolds(Time now) {
    // An address entry is protected from eviction while units are out, or while its hold is still
    // inside its window; an expired hold no longer protects it.
    return [now](const AddressHour& h) { return h.inFlight > 0 || (held(h.heldSince) && now < h.from + addressWindow); };
}

std::vector<SignInGuard::Hold> SignInGuard::holds() const {
    std::vector<Hold> out;
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    accounts_.forEach([&](const std::string&, const Account& a) {
        if (held(a.heldSince)) out.push_back({Hold::Kind::Account, a.name, a.heldSince, a.spent, a.lastAddress});
    });
    // An address hold is listed only inside its window, while an account hold is listed until it
    // is released or the password is accepted.
    addressHours_.forEach([&](const std::string& group, const AddressHour& h) {
        if (held(h.heldSince) && now < h.from + addressWindow)
            out.push_back({Hold::Kind::Address, group, h.heldSince, h.refusals, h.lastAddress});
    });
    return out;
}

bool SignInGuard::release(Hold::Kind kind, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (kind == Hold::Kind::Address) {
        auto* hour = addressHours_.find(name);
        if (!hour || !held(hour->heldSince)) return false;
        // Logons under way keep their units: they give them back.
        if (hour->inFlight > 0) {
            // Reset rather than erased, so the decrements of those logons still find the entry.
            hour->refusals = 0;
            hour->heldSince = {};
        } else {
            addressHours_.erase(name);
        }
        return true;
    }
    bool released = false;
    // Matched by display name, such as ERP/SCOTT, across every account entry; inFlight and known
    // passwords are left as they are.
    accounts_.forEach([&](const std::string&, Account& a) {
        if (a.name != name || !held(a.heldSince)) return;
        a.spent = 0;
        a.heldSince = {};
        released = true;
    });
    return released;
}

std::size_t SignInGuard::heldAccounts() const {
    std::size_t n = 0;
    std::lock_guard lock(mutex_);
    accounts_.forEach([&](const std::string&, const Account& a) { n += held(a.heldSince); });
    return n;
}

std::size_t SignInGuard::entriesKept() const {
    std::lock_guard lock(mutex_);
    return pairs_.size() + addressUsers_.size() + accounts_.size() + addressHours_.size();
}

std::unique_ptr<DriverConnection> guardedSession(Driver& driver, const std::string& database, const std::string& user,
                                                 const std::string& password, bool withSetUp) {
    // The address comes from the calling thread's context, and the settings are read again for
    // each logon.
    const auto attempt =
        SignInGuard::instance().begin(callContext().address, database, user, password, SignInSettings::fromConfig());
    // Makes the attempt visible to currentSignInAttempt during the driver call, so a driver that
    // learns the outcome later can still settle it.
    const AttemptScope scope(attempt);
    try {
        auto session = driver.session(database, user, password, withSetUp);
        // A kept session was no logon: the database counted nothing.
        if (!session->reused()) attempt->accepted();
        return session;
    } catch (const LogonRefused&) {
        attempt->refused();
        throw;
    }
}

}  // namespace molvanta::db
