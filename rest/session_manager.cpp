/*
 * Keeps REST sessions in one list ordered from least to most recently used, plus a hash map from
 * each session's id to its list node, so lookup, touch and removal take constant time. Creation
 * purges expired sessions from the front and then evicts the oldest until there is room; find
 * moves a live session to the back. A background thread purges on a fixed period until the
 * destructor sets stopping_ and wakes it. Every member reads and changes the list and map under
 * the one mutex.
 */
#include "rest/session_manager.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace molvanta::rest {

std::string newSessionId() {
    std::array<unsigned char, 16> bytes{};
    // The kernel's generator: one system call, where the library's took
    // longer than the rest of opening a session.
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        // A short or failed read throws, so no identifier is built from fewer than 16 fresh bytes.
        throw std::runtime_error("Could not create a session identifier: no secure random source");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // High nibble first: the byte 0xA7 gives "a7", so 16 bytes give 32 characters.
        id.push_back(digits[byte >> 4]);
        id.push_back(digits[byte & 0x0F]);
    }
    return id;
}

// Capacity is clamped to at least 1 so the eviction loop in create always leaves a slot; sweeper_
// is the last member declared, so its thread starts only after the members it uses exist.
SessionManager::SessionManager(Clock clock, std::size_t capacity, std::chrono::milliseconds sweepEvery)
    : clock_(std::move(clock)), capacity_(std::max<std::size_t>(1, capacity)),
      sweeper_([this, sweepEvery] { sweep(sweepEvery); }) {}

SessionManager::~SessionManager() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopSweeping_.notify_all();
    // stopping_ is set under the lock before the notify, so the sweeper cannot miss the wake-up;
    // the join must finish before the list and map it purges are destroyed.
    sweeper_.join();
}

void SessionManager::sweep(std::chrono::milliseconds every) {
    // wait_for releases the mutex while waiting and returns true only once stopping_ is set; every
    // other return purges with the lock held again.
    std::unique_lock lock(mutex_);
    while (!stopSweeping_.wait_for(lock, every, [&] { return stopping_; })) purgeExpired(clock_());
}

std::shared_ptr<Session> SessionManager::create() {
    auto session = std::make_shared<Session>(newSessionId());
    std::lock_guard lock(mutex_);
    const auto now = clock_();
    // Purging first lets expired sessions, not live ones, free the room the eviction loop below
    // would otherwise take.
    purgeExpired(now);
    while (recency_.size() >= capacity_) erase(recency_.begin());
    recency_.push_back(Entry{session, now});
    // The key is a view into the session's own id, valid while the list entry holds that session.
    byId_.emplace(session->id(), std::prev(recency_.end()));
    return session;
}

std::shared_ptr<Session> SessionManager::find(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto it = byId_.find(id);
    if (it == byId_.end()) return nullptr;
    const auto now = clock_();
    // An expired session is removed on lookup, even before the sweeper reaches it.
    if (expired(*it->second, now)) {
        erase(it->second);
        return nullptr;
    }
    it->second->lastUse = now;
    // splice moves the node to the back without invalidating the iterator stored in byId_.
    recency_.splice(recency_.end(), recency_, it->second);
    return it->second->session;
}

std::int64_t SessionManager::remainingMilliseconds(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = byId_.find(id);
    if (it == byId_.end()) return 0;
    // Last use 5 minutes ago against the 1,200,000 ms limit leaves 900000; an expired but unpurged
    // session gives a negative span, clamped to 0.
    const auto left = it->second->lastUse + inactivityLimit - clock_();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
}

void SessionManager::terminate(const std::string& id) {
    std::lock_guard lock(mutex_);
    if (const auto it = byId_.find(id); it != byId_.end()) erase(it->second);
}

void SessionManager::terminateAll() {
    std::lock_guard lock(mutex_);
    byId_.clear();
    recency_.clear();
}

std::size_t SessionManager::size() const {
    std::lock_guard lock(mutex_);
    return recency_.size();
}

void SessionManager::erase(Recency::iterator entry) {
    // The map entry goes first, while the session whose id its key views is still alive.
    byId_.erase(entry->session->id());
    recency_.erase(entry);
}

// The front is the session unused for longest, so expired ones are all
// found there and each purge step is O(1); no timer thread is needed.
void SessionManager::purgeExpired(TimePoint now) {
    while (!recency_.empty() && expired(recency_.front(), now)) erase(recency_.begin());
}

}  // namespace molvanta::rest
