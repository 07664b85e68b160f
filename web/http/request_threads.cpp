/*
 * Counts the request threads that wait for an event and starts new ones under one mutex. The calls
 * waiting and working bracket each wait of a loop. The last thread to leave waiting marks when all
 * became busy, and startIfBusySince compares that time against its cutoff.
 */
#include "web/http/request_threads.h"

namespace molvanta::web {

RequestThreads::RequestThreads(std::function<void()> loop, std::size_t eager, std::size_t max)
    : loop_(std::move(loop)), eager_(eager), max_(max) {}

void RequestThreads::startFirst() {
    std::lock_guard lock(mutex_);
    launch();
}

RequestThreads::~RequestThreads() { join(); }

void RequestThreads::launch() {
    // Once joining began, or at `max` threads, nothing starts.
    if (closing_ || threads_.size() >= max_) return;
    threads_.emplace_back(loop_);
}

void RequestThreads::waiting() {
    std::lock_guard lock(mutex_);
    ++waiting_;
    busySince_ = Clock::time_point::max();
}

void RequestThreads::working(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // With eager 4 and two threads that both take events, waiting_ drops to 0 and a third thread
    // starts at once.
    if (--waiting_ > 0) return;
    busySince_ = now;
    if (threads_.size() < eager_) launch();
}

bool RequestThreads::allBusy() const {
    std::lock_guard lock(mutex_);
    return waiting_ == 0;
}

bool RequestThreads::startIfBusySince(Clock::time_point before) {
    std::lock_guard lock(mutex_);
    // A busySince_ at or before `before` means busy for the whole interval; max never qualifies.
    if (closing_ || waiting_ > 0 || busySince_ > before || threads_.size() >= max_) return false;
    launch();
    busySince_ = Clock::time_point::max();  // the new thread is on its way to wait
    return true;
}

// A loop still running may start another before it ends: none starts once
// joining began.
void RequestThreads::join() {
    for (;;) {
        std::unique_lock lock(mutex_);
        closing_ = true;
        if (threads_.empty()) return;
        auto threads = std::move(threads_);
        threads_.clear();
        lock.unlock();
        for (auto& thread : threads) thread.join();
    }
}

std::size_t RequestThreads::size() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

}  // namespace molvanta::web
