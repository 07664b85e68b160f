#pragma once

#include "web/http/http_connection.h"

#include <chrono>

namespace molvanta::web {

// The time limits of a connection while no request thread holds it: the
// head's time-out ([Server] HeaderTimeout, from the first byte of a
// request), the idle time-out of a kept-alive connection, the quiet time an
// idle connection gets at a stop, and the end of a lingering close.
inline constexpr std::chrono::seconds idleTimeout{15};
// At a stop, an idle kept-alive connection may still bring one request (a
// caller that sent it as the stop came); after this long without one it
// is closed.
inline constexpr std::chrono::milliseconds drainQuiet{250};

enum class WaitVerdict {
    Keep,       // still within its limits
    Drop,       // its lingering close is over: close it now
    TimedOut,   // answer 408, then close by lingering
    CloseIdle,  // close by lingering, no answer (idle, or quiet at a stop)
};

// `draining`: a stop is waiting for the connections to finish.
WaitVerdict waitVerdict(const Connection& c, Clock::time_point now, bool draining);

// A kept-alive connection after an answer: ready for its next request, which
// has idleTimeout to begin; the head's time-out starts with its first byte.
void awaitNextRequest(Connection& c, Clock::time_point now);

}  // namespace molvanta::web
