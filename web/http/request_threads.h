#pragma once

#include "web/http/http_connection.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace molvanta::web {

// The threads that read the connections and answer their requests, each
// running the same loop: wait for an event, take it up, wait again.
//
// While every thread is busy, events wait for one: that is how a loaded
// server answers several requests per wake-up. Up to `eager` threads (the
// cores) start as soon as none is left waiting. Beyond that one starts
// only when every thread has stayed busy for a while (startIfBusySince, on
// the waiting thread's clock), which is the mark of requests that wait on
// something (a database call) rather than of a busy processor; at most
// `max` run.
class RequestThreads {
public:
    RequestThreads(std::function<void()> loop, std::size_t eager, std::size_t max);
    ~RequestThreads();
    RequestThreads(const RequestThreads&) = delete;
    RequestThreads& operator=(const RequestThreads&) = delete;

    // The first thread; the others start as described above.
    void startFirst();

    // A thread of the loop goes to wait for an event, and takes one up.
    void waiting();
    void working(Clock::time_point now);

    // Every thread busy: no event would be taken up now.
    bool allBusy() const;
    // Starts a thread when every one has been busy since `before` or
    // earlier, below the ceiling; true when it did.
    bool startIfBusySince(Clock::time_point before);

    // Waits for the loops to end; whoever calls it has told them to. No
    // thread starts afterwards.
    void join();
    std::size_t size() const;

private:
    void launch();  // under mutex_

    const std::function<void()> loop_;
    const std::size_t eager_;
    const std::size_t max_;
    mutable std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::size_t waiting_ = 0;
    bool closing_ = false;
    Clock::time_point busySince_ = Clock::time_point::max();  // every thread busy since
};

}  // namespace molvanta::web
