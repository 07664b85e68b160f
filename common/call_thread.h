#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace molvanta {

// Runs jobs one after another on a thread of its own, so a caller can stop
// waiting for one when its time limit passes: a job blocked on something
// that stopped answering (a database server) may never return, and the
// caller must. The thread is started with the first job that needs it.
class CallThread {
public:
    using Clock = std::chrono::steady_clock;

    CallThread() = default;
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;
    // Lets the queued jobs finish; waits for them unless a job was left
    // running, in which case the thread ends by itself afterwards.
    ~CallThread();

    // Runs `job` and waits at most `limit` (zero: no limit, on the calling
    // thread), rethrowing what it threw. False when the limit passed: the
    // job runs on by itself, so it must own everything it uses.
    bool run(std::function<void()> job, Clock::duration limit);

    // Queued behind whatever runs; nobody waits for it.
    void later(std::function<void()> job);

    // True once a job was left running past its time limit.
    bool leftRunning() const { return leftRunning_; }

private:
    struct Call {
        std::function<void()> job;
        std::exception_ptr error;
        bool done = false;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::shared_ptr<Call>> calls;
        bool stop = false;
    };

    std::shared_ptr<Call> post(std::function<void()> job);
    static void loop(State& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
    bool leftRunning_ = false;
};

}  // namespace molvanta
