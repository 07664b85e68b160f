#pragma once

#include "rest/session.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace molvanta::rest {

// The process-wide store of REST sessions. A session stays valid while it
// is used at least once every inactivity limit; expired sessions are purged
// as new ones are created, so callers that never send an identifier back
// do not make the store grow without bound.
class SessionManager {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    static constexpr std::chrono::milliseconds inactivityLimit{1'200'000};

    explicit SessionManager(Clock clock = &std::chrono::steady_clock::now);

    // A new valid session with an unguessable identifier.
    std::shared_ptr<Session> create();
    // The valid session with this identifier, its use recorded; null when it
    // is unknown, expired or terminated.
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

private:
    struct Entry {
        std::shared_ptr<Session> session;
        TimePoint lastUse;
    };
    // Deadline as it was when queued; a session used since is queued again.
    using Deadline = std::pair<TimePoint, std::string>;

    void purgeExpired(TimePoint now);
    bool expired(const Entry& entry, TimePoint now) const { return now >= entry.lastUse + inactivityLimit; }

    Clock clock_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> sessions_;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<>> deadlines_;
};

// A new session identifier: 128 random bits from the system's
// cryptographically secure source, as 32 lower-case hex digits.
std::string newSessionId();

}  // namespace molvanta::rest
