/*
 * Counts the requests in flight and the descriptors request threads hold, under one mutex, so a
 * stop can wait for answers and then cut what remains.
 */
#include "web/http/drain.h"

#include <sys/socket.h>

namespace molvanta::web {

void Drain::hold(int fd) {
    std::lock_guard lock(mutex_);
    held_.insert(fd);
}

void Drain::release(int fd) {
    std::lock_guard lock(mutex_);
    held_.erase(fd);
}

void Drain::requestStarted() {
    std::lock_guard lock(mutex_);
    ++inFlight_;
}

void Drain::answered() {
    std::lock_guard lock(mutex_);
    --inFlight_;
    answered_.notify_all();
}

bool Drain::settled() const {
    std::lock_guard lock(mutex_);
    return inFlight_ == 0 && held_.empty();
}

bool Drain::waitAnswered(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wake-ups; answered() notifies each time, and the wait
    // ends once the count reaches zero.
    return answered_.wait_until(lock, deadline, [this] { return inFlight_ == 0; });
}

void Drain::cutHeld() {
    std::lock_guard lock(mutex_);
    // shutdown ends reads and writes but leaves the descriptor open, so the holding thread still
    // closes it and calls release().
    for (const int fd : held_) ::shutdown(fd, SHUT_RDWR);
}

}  // namespace molvanta::web
