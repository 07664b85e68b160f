#pragma once

#include "web/http/http_connection.h"

#include <condition_variable>
#include <mutex>
#include <set>

namespace molvanta::web {

// What a stop waits for: the requests taken up and not yet answered, and
// the connections request threads hold. A stop drains in three steps: the
// listener stops accepting, the waiting thread runs until nothing is held
// or in progress and every waiting connection is closing (or the grace
// period is over), then waitAnswered() gives the requests in progress what
// is left of it and cutHeld() ends the connections still held.
class Drain {
public:
    // A request thread takes a connection up, and lets it go (back to the
    // waiting connections, or closed: then before its descriptor closes, so
    // a stop never shuts down a number that was already reused).
    void hold(int fd);
    void release(int fd);
    // One request of a held connection, from the whole head to the answer.
    void requestStarted();
    void answered();

    // Nothing in progress and nothing held.
    bool settled() const;
    // Returns once every request is answered (true), or at `deadline` (false).
    bool waitAnswered(Clock::time_point deadline);
    // Shuts the connections still held, so their threads end.
    void cutHeld();

private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::size_t inFlight_ = 0;
    std::set<int> held_;
};

}  // namespace molvanta::web
