/*
 * Checks how CallThread runs jobs. With a zero limit, the job runs inline on the caller's thread.
 * With a positive limit, it runs on one worker thread that every job shares, and its exception
 * reaches the caller. A job that passes its limit makes run return false and sets leftRunning.
 * Jobs queued with later run in order behind a stuck job. Destroying the CallThread waits for jobs
 * queued with later, but not for a stuck job.
 */
#include "common/call_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace {

using namespace std::chrono_literals;
using molvanta::CallThread;

TEST(CallThread, WithoutALimitTheJobRunsOnTheCallersThread) {
    CallThread calls;
    std::thread::id ranOn;
    // A zero duration means no limit, and so does the value-initialized {} on the next call. The
    // job must therefore see the caller's own thread id, and its exception propagates straight out
    // of run.
    EXPECT_TRUE(calls.run([&] { ranOn = std::this_thread::get_id(); }, CallThread::Clock::duration::zero()));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_THROW(calls.run([] { throw std::runtime_error("refused"); }, {}), std::runtime_error);
}

TEST(CallThread, AJobInTimeRunsOnItsThreadAndItsErrorReachesTheCaller) {
    CallThread calls;
    std::thread::id first, second;
    // With a limit, the job must run on a thread other than the caller's, and the second job must
    // run on that same thread.
    EXPECT_TRUE(calls.run([&] { first = std::this_thread::get_id(); }, 10s));
    EXPECT_TRUE(calls.run([&] { second = std::this_thread::get_id(); }, 10s));
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, second);  // one thread for every job
    try {
        calls.run([] { throw std::runtime_error("no such table"); }, 10s);
        FAIL() << "the job's error was lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no such table");
    }
    // Every job above finished within its limit, so nothing is flagged as left running.
    EXPECT_FALSE(calls.leftRunning());
}

// The caller goes on at the limit; the stuck job and what was queued behind
// it still run, after the CallThread is gone.
TEST(CallThread, PastItsLimitAJobIsLeftRunningAndTheQueueStillRunsAfterIt) {
    // The promises and the flag are held by shared_ptr and captured by value. That way the stuck
    // job and the queued job can still reach them after the block that owns the CallThread has
    // ended.
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto closed = std::make_shared<std::promise<void>>();
    auto closedFuture = closed->get_future();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    {
        CallThread calls;
        const auto started = CallThread::Clock::now();
        EXPECT_FALSE(calls.run([released, finished] {
            released.wait();
            *finished = true;
        }, 50ms));
        // run only returns once the whole 50 ms limit has passed; it does not return early.
        EXPECT_GE(CallThread::Clock::now() - started, 50ms);
        EXPECT_TRUE(calls.leftRunning());
        calls.later([closed, finished] {
            EXPECT_TRUE(*finished);  // in order, after the stuck job
            closed->set_value();
        });
    }  // does not wait for the stuck job
    // With a zero wait, the queued job must still be blocked behind the stuck one, because release
    // has not fired yet.
    EXPECT_EQ(closedFuture.wait_for(0ms), std::future_status::timeout);
    release->set_value();
    EXPECT_EQ(closedFuture.wait_for(10s), std::future_status::ready);
}

TEST(CallThread, ItsEndWaitsForTheJobsQueuedLater) {
    int ran = 0;
    {
        CallThread calls;
        calls.run([] {}, 10s);
        for (int i = 0; i < 3; ++i) calls.later([&ran] { ++ran; });
    }
    // All three jobs queued with later ran before the destructor returned, so the reference to ran
    // is still valid when they run.
    EXPECT_EQ(ran, 3);
}

}  // namespace
