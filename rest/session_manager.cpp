#include "rest/session_manager.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace molvanta::rest {

std::string newSessionId() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("Could not create a session identifier: no secure random source");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        id.push_back(digits[byte >> 4]);
        id.push_back(digits[byte & 0x0F]);
    }
    return id;
}

SessionManager::SessionManager(Clock clock) : clock_(std::move(clock)) {}

std::shared_ptr<Session> SessionManager::create() {
    auto session = std::make_shared<Session>(newSessionId());
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    purgeExpired(now);
    sessions_.emplace(session->id(), Entry{session, now});
    deadlines_.emplace(now + inactivityLimit, session->id());
    return session;
}

std::shared_ptr<Session> SessionManager::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return nullptr;
    const auto now = clock_();
    if (expired(it->second, now)) {
        sessions_.erase(it);
        return nullptr;
    }
    it->second.lastUse = now;
    return it->second.session;
}

std::int64_t SessionManager::remainingMilliseconds(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return 0;
    const auto left = it->second.lastUse + inactivityLimit - clock_();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
}

void SessionManager::terminate(const std::string& id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}

void SessionManager::terminateAll() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    deadlines_ = {};
}

std::size_t SessionManager::size() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

// Every held session has one queued deadline, so each purge step
// is amortised O(log n) and no timer thread is needed.
void SessionManager::purgeExpired(TimePoint now) {
    while (!deadlines_.empty() && deadlines_.top().first <= now) {
        auto id = deadlines_.top().second;
        deadlines_.pop();
        const auto it = sessions_.find(id);
        if (it == sessions_.end()) continue;
        if (expired(it->second, now)) {
            sessions_.erase(it);
        } else {
            deadlines_.emplace(it->second.lastUse + inactivityLimit, std::move(id));
        }
    }
}

}  // namespace molvanta::rest
