/*
 * Decides what the waiting loop does with a connection that no request thread holds. After an
 * answer, it also resets a kept-alive connection for its next request.
 */
#include "web/http/connection_timeouts.h"

namespace molvanta::web {

WaitVerdict waitVerdict(const Connection& c, Clock::time_point now, bool draining) {
    if (c.closing) return now < c.closeBy ? WaitVerdict::Keep : WaitVerdict::Drop;
    const bool quietAtStop = draining && !c.reader.started() && c.pending.empty() && now >= c.drainQuietUntil;
    if (!c.expired(now) && !quietAtStop) return WaitVerdict::Keep;
    // A request already begun, or a passed head deadline, counts as a slow request and gets 408;
    // otherwise the idle limit or the quiet time at a stop closes it silently.
    if (c.reader.started() || c.headDeadline <= now) return WaitVerdict::TimedOut;
    return WaitVerdict::CloseIdle;
}

void awaitNextRequest(Connection& c, Clock::time_point now) {
    c.reader.reset();
    c.continueSent = false;
    c.headDeadline = Clock::time_point::max();
    c.idleDeadline = now + idleTimeout;
}

}  // namespace molvanta::web
