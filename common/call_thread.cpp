/*
 * Queues jobs for a single worker thread that shares State with the object through a shared_ptr,
 * so the worker can outlive the CallThread once detached. post queues a Call and starts the thread
 * on first use. run waits on the condition variable for that call's done flag up to the limit. The
 * destructor sets stop and then joins the worker, or detaches it if a job overran.
 */
#include "common/call_thread.h"

namespace molvanta {

CallThread::~CallThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->changed.notify_all();
    // Joining could block on the overrunning job for good. The detached thread keeps State alive
    // through its own copy of the pointer.
    if (leftRunning_) thread_.detach();
    else thread_.join();
}

bool CallThread::run(std::function<void()> job, Clock::duration limit) {
    // With a zero limit the job runs inline, no thread is started, and its exception propagates
    // directly.
    if (limit == Clock::duration::zero()) {
        job();
        return true;
    }
    auto call = post(std::move(job));
    std::unique_lock lock(state_->mutex);
    // On timeout the flag stays set for good, and later jobs queue behind the one still running.
    if (!state_->changed.wait_for(lock, limit, [&] { return call->done; })) {
        leftRunning_ = true;
        return false;
    }
    if (call->error) std::rethrow_exception(call->error);
    return true;
}

void CallThread::later(std::function<void()> job) { post(std::move(job)); }

std::shared_ptr<CallThread::Call> CallThread::post(std::function<void()> job) {
    if (!thread_.joinable()) thread_ = std::thread([state = state_] { loop(*state); });
    auto call = std::make_shared<Call>();
    call->job = std::move(job);
    {
        std::lock_guard lock(state_->mutex);
        state_->calls.push_back(call);
    }
    state_->changed.notify_all();
    return call;
}

// Runs what was queued, the last jobs included, then ends.
void CallThread::loop(State& state) {
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::unique_lock lock(state.mutex);
            state.changed.wait(lock, [&] { return state.stop || !state.calls.empty(); });
            // stop ends the loop only once the queue is empty, so jobs queued before destruction
            // still run.
            if (state.calls.empty()) return;
            call = std::move(state.calls.front());
            state.calls.pop_front();
        }
        try {
            call->job();
        } catch (...) {
            call->error = std::current_exception();
        }
        call->job = nullptr;  // its captures go now, not with the caller
        {
            std::lock_guard lock(state.mutex);
            call->done = true;
        }
        state.changed.notify_all();
    }
}

}  // namespace molvanta
