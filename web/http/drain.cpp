#include "web/http/drain.h"

#include <sys/socket.h>

namespace molvanta::web {

void Drain::handedOver(int fd) {
    std::lock_guard lock(mutex_);
    ++inFlight_;
    held_.insert(fd);
}

void Drain::nextRequest() {
    std::lock_guard lock(mutex_);
    ++inFlight_;
}

void Drain::answered() {
    std::lock_guard lock(mutex_);
    --inFlight_;
    answered_.notify_all();
}

// Leaves held_ in the same step as the connection comes back, so a stop
// never shuts down a descriptor number that was already reused, and never
// finds it neither held nor returned.
void Drain::release(int fd, ConnectionPtr back) {
    std::lock_guard lock(mutex_);
    held_.erase(fd);
    if (back) returned_.push_back(std::move(back));
}

std::vector<ConnectionPtr> Drain::takeReturned() {
    std::vector<ConnectionPtr> back;
    std::lock_guard lock(mutex_);
    back.swap(returned_);
    return back;
}

bool Drain::settled() const {
    std::lock_guard lock(mutex_);
    return inFlight_ == 0 && held_.empty() && returned_.empty();
}

void Drain::waitAnswered(Clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    answered_.wait_until(lock, deadline, [this] { return inFlight_ == 0; });
}

void Drain::cutHeld() {
    std::lock_guard lock(mutex_);
    for (const int fd : held_) ::shutdown(fd, SHUT_RDWR);
}

void Drain::dropReturned() {
    std::vector<ConnectionPtr> back = takeReturned();
}

}  // namespace molvanta::web
