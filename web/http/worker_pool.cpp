/*
 * Hands connections to worker threads through a queue under one mutex and condition variable.
 * Workers serve outside the lock. After close they keep taking queued connections until the queue
 * is empty, then exit.
 */
#include "web/http/worker_pool.h"

namespace molvanta::web {

WorkerPool::WorkerPool(Serve serve, std::size_t maxThreads) : serve_(std::move(serve)), maxThreads_(maxThreads) {}

WorkerPool::~WorkerPool() { close(); }

void WorkerPool::handOver(ConnectionPtr c) {
    std::lock_guard lock(mutex_);
    ready_.push_back(std::move(c));
    // A worker starts only when queued connections outnumber idle workers: one idle and two queued
    // starts one more, up to maxThreads.
    if (idleWorkers_ < ready_.size() && workers_.size() < maxThreads_) workers_.emplace_back([this] { work(); });
    workAvailable_.notify_one();
}

void WorkerPool::close() {
    std::unique_lock lock(mutex_);
    closing_ = true;
    workAvailable_.notify_all();
    auto workers = std::move(workers_);
    workers_.clear();
    lock.unlock();
    for (auto& worker : workers) worker.join();
}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return workers_.size();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idleWorkers_;
        workAvailable_.wait(lock, [this] { return closing_ || !ready_.empty(); });
        --idleWorkers_;
        if (ready_.empty()) return;
        auto c = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        serve_(std::move(c));
        lock.lock();
    }
}

}  // namespace molvanta::web
