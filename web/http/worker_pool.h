#pragma once

#include "web/http/http_connection.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace molvanta::web {

// The hand-over of whole requests to request threads. A thread is started
// when every one is busy, up to `maxThreads`; the threads stay for the next
// requests until the pool closes.
class WorkerPool {
public:
    using Serve = std::function<void(ConnectionPtr)>;

    WorkerPool(Serve serve, std::size_t maxThreads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void handOver(ConnectionPtr c);
    // The threads serve what was handed over, then end; returns once they
    // have. Nothing may be handed over afterwards.
    void close();
    std::size_t threads() const;

private:
    void work();

    const Serve serve_;
    const std::size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::deque<ConnectionPtr> ready_;
    std::vector<std::thread> workers_;
    std::size_t idleWorkers_ = 0;
    bool closing_ = false;
};

}  // namespace molvanta::web
