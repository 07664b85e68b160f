#pragma once

#include "web/http/http_connection.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

namespace molvanta::web {

// What a stop waits for: the requests handed over and not yet answered,
// the connections request threads hold, and those on their way back to the
// waiting thread. A stop drains in three steps: the listener stops
// accepting, the waiting thread runs until settled() (or the grace period
// is over), then waitAnswered() gives the requests in progress what is
// left of it and cutHeld() ends the connections still held.
class Drain {
public:
    // A whole request goes to a request thread, which holds its connection.
    void handedOver(int fd);
    // The thread that holds the connection goes on with its next request.
    void nextRequest();
    void answered();
    // The thread lets go of a connection: back to the waiting thread, or
    // closed (null).
    void release(int fd, ConnectionPtr back);
    // What came back since the last call.
    std::vector<ConnectionPtr> takeReturned();

    // Nothing in progress, held or on its way back.
    bool settled() const;
    // Returns once every request is answered, or at `deadline`.
    void waitAnswered(Clock::time_point deadline);
    // Shuts the connections still held, so their threads end.
    void cutHeld();
    // Closes what came back and was never taken.
    void dropReturned();

private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::size_t inFlight_ = 0;
    std::set<int> held_;
    std::vector<ConnectionPtr> returned_;
};

}  // namespace molvanta::web
