#pragma once

#include "rest/session.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace molvanta::rest {

// The process-wide store of REST sessions. A session stays valid while it
// is used at least once every inactivity limit; expired ones are removed
// every `sweepEvery`, so what they hold (a password) goes with them even
// when no new session comes. The store holds at most
// `capacity` sessions: when a new one would exceed it, the least recently
// used session is ended first, so a flood of callers that never send an
// identifier back cannot make it grow without bound.
class SessionManager {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr std::chrono::milliseconds inactivityLimit{1'200'000};
    static constexpr std::size_t defaultCapacity = 100'000;

    static constexpr std::chrono::milliseconds defaultSweep{30'000};

    explicit SessionManager(Clock clock = &std::chrono::steady_clock::now, std::size_t capacity = defaultCapacity,
                            std::chrono::milliseconds sweepEvery = defaultSweep);
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    // A new valid session with an unguessable identifier.
    std::shared_ptr<Session> create();
    // The valid session with this identifier, its use recorded; null when it
    // is unknown, expired, evicted or terminated.
    std::shared_ptr<Session> find(const std::string& id);
    // Milliseconds before the session expires without further use; 0 when
    // it is no longer valid.
    std::int64_t remainingMilliseconds(const std::string& id) const;
    // Ends one session; unknown identifiers are ignored.
    void terminate(const std::string& id);
    // Ends every session (the listener's Stop).
    void terminateAll();
    // Sessions held, expired ones not yet purged included.
    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }

private:
    struct Entry {
        std::shared_ptr<Session> session;
        TimePoint lastUse;
    };
    // Least recently used first: expiry and eviction both take from the front.
    using Recency = std::list<Entry>;

    void purgeExpired(TimePoint now);
    void sweep(std::chrono::milliseconds every);
    bool expired(const Entry& entry, TimePoint now) const { return now >= entry.lastUse + inactivityLimit; }
    void erase(Recency::iterator entry);

    Clock clock_;
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    Recency recency_;
    std::unordered_map<std::string_view, Recency::iterator> byId_;  // views into the sessions' own ids
    std::condition_variable stopSweeping_;
    bool stopping_ = false;
    std::thread sweeper_;
};

// A new session identifier: 128 random bits from the system's
// cryptographically secure source, as 32 lower-case hex digits.
std::string newSessionId();

}  // namespace molvanta::rest
