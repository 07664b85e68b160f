#include "db/sign_in_guard.h"

#include "common/call_context.h"
#include "common/retry_later.h"
#include "common/settings.h"
#include "common/text.h"
#include "db/database_errors.h"

#include <Poco/SHA2Engine.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace molvanta::db {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds longestPairLock = 1h;
constexpr std::chrono::seconds longestAddressLock = 15min;

std::string newSalt() {
    std::random_device random;
    std::string salt(32, '\0');
    for (auto& c : salt) c = static_cast<char>(random());
    return salt;
}

// The lock time doubled `times` times, never beyond `longest`.
std::chrono::seconds doubled(std::chrono::seconds lock, int times, std::chrono::seconds longest) {
    for (int i = 0; i < times && lock < longest; ++i) lock *= 2;
    return std::min(lock, longest);
}

long secondsLeft(std::chrono::steady_clock::time_point until, std::chrono::steady_clock::time_point now) {
    const auto left = std::chrono::ceil<std::chrono::seconds>(until - now).count();
    return std::max<long>(left, 1);
}

// A user name as the caller wrote it may hold anything; a log line stays one line.
std::string printableUser(const std::string& user) {
    std::string out;
    for (const unsigned char c : user.substr(0, 64)) out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

SignInSettings SignInSettings::fromConfig() {
    return {std::chrono::duration_cast<std::chrono::seconds>(
                readSeconds("Server", "SignInLockSeconds", std::chrono::seconds(60))),
            static_cast<int>(readPositiveSetting("Server", "SignInAttempts", 5))};
}

template <class Entry>
Entry* SignInGuard::Lru<Entry>::find(const std::string& key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
}

template <class Entry>
Entry& SignInGuard::Lru<Entry>::take(const std::string& key, std::size_t capacity) {
    if (auto* entry = find(key)) return *entry;
    if (index_.size() >= capacity) {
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
    : clock_(std::move(clock)), capacity_(std::max<std::size_t>(capacity, 1)), salt_(newSalt()) {}

SignInGuard& SignInGuard::instance() {
    static SignInGuard guard;
    return guard;
}

// Oracle user names are not case-sensitive: SCOTT and scott are one account.
std::string SignInGuard::pairKey(const std::string& database, const std::string& user,
                                 const std::string& password) const {
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    const std::string upper = toUpperAscii(user);
    sha.update(salt_);
    for (const auto* part : {&database, &upper, &password}) {
        const auto length = std::to_string(part->size()) + ":";
        sha.update(length);
        sha.update(*part);
    }
    const auto& digest = sha.digest();
    return std::string(digest.begin(), digest.end());
}

std::string SignInGuard::addressKey(const std::string& address, const std::string& database, const std::string& user) {
    return address + '\n' + database + '\n' + toUpperAscii(user);
}

void SignInGuard::updateEntries() { entries_ = pairs_.size() + addresses_.size(); }

void SignInGuard::check(const std::string& address, const std::string& database, const std::string& user,
                        const std::string& password, const SignInSettings& settings) {
    if (entries_ == 0) return;
    const auto key = pairKey(database, user, password);
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    if (const auto* pair = pairs_.find(key); pair && now < pair->until) {
        ++refusals_;
        const auto wait = secondsLeft(pair->until, now);
        throw RetryLater("The database refused this password for user " + user +
                                   "; it is not tried again for " + std::to_string(wait) + " s",
                               wait);
    }
    if (const auto* entry = addresses_.find(addressKey(address, database, user));
        entry && now < entry->until && entry->inARow >= settings.attempts) {
        ++refusals_;
        const auto wait = secondsLeft(entry->until, now);
        throw RetryLater("Too many refused sign-ins of user " + user + " from this address; try again in " +
                                   std::to_string(wait) + " s",
                               wait);
    }
}

void SignInGuard::refused(const std::string& address, const std::string& database, const std::string& user,
                          const std::string& password, const SignInSettings& settings) {
    ++failures_;
    const auto key = pairKey(database, user, password);
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    auto& pair = pairs_.take(key, capacity_);
    pair.until = now + doubled(settings.lock, pair.refusals, longestPairLock);
    ++pair.refusals;
    auto& entry = addresses_.take(addressKey(address, database, user), capacity_);
    entry.address = address;
    entry.user = user;
    // Once locked, every further refusal locks again, for longer.
    if (++entry.inARow >= settings.attempts) {
        const auto lockTime = doubled(settings.lock, entry.locks, longestAddressLock);
        entry.until = now + lockTime;
        ++entry.locks;
        std::fprintf(stderr, "sign-in: user %s from %s held back for %lld s after %d refused sign-ins\n",
                     printableUser(user).c_str(), address.empty() ? "the server itself" : address.c_str(),
                     static_cast<long long>(lockTime.count()), entry.inARow);
    }
    updateEntries();
}

void SignInGuard::accepted(const std::string& address, const std::string& database, const std::string& user,
                           const std::string& password) {
    if (entries_ == 0) return;
    const auto key = pairKey(database, user, password);
    std::lock_guard lock(mutex_);
    pairs_.erase(key);
    addresses_.erase(addressKey(address, database, user));
    updateEntries();
}

std::unique_ptr<DriverConnection> guardedSession(Driver& driver, const std::string& database, const std::string& user,
                                                 const std::string& password, bool withSetUp) {
    auto& guard = SignInGuard::instance();
    const auto& address = callContext().address;
    if (guard.entries() != 0) guard.check(address, database, user, password, SignInSettings::fromConfig());
    try {
        auto session = driver.session(database, user, password, withSetUp);
        guard.accepted(address, database, user, password);
        return session;
    } catch (const LogonRefused&) {
        guard.refused(address, database, user, password, SignInSettings::fromConfig());
        throw;
    }
}

}  // namespace molvanta::db
