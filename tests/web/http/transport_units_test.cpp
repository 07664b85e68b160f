// The units the listener's transport is made of, each on its own: settings,
// accept loop, time-outs, the request threads, drain.
#include "tests/common/scoped_config_file.h"
#include "web/http/accept_loop.h"
#include "web/http/connection_timeouts.h"
#include "web/http/drain.h"
#include "web/http/listener_settings.h"
#include "web/http/request_threads.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace molvanta::web::test {
namespace {

using namespace std::chrono_literals;

TEST(ListenerSettingsTest, ReadFromServerSectionAndReplacedWhole) {
    molvanta::test::ScopedConfigFile ini("[Server]\nHeaderTimeout=0.5\nStopGracePeriod=3\nTrustedProxies=10.0.0.0/8\n");
    CurrentSettings current(ListenerSettings::read());
    const auto taken = current.get();
    EXPECT_EQ(taken->headerTimeout, 500ms);
    EXPECT_EQ(taken->grace, 3s);
    EXPECT_TRUE(taken->trusted.contains("10.1.2.3"));
    EXPECT_FALSE(taken->trusted.contains("127.0.0.1"));

    // An emptied section falls back to a 5 s head time-out, 10 s grace and no trusted proxies.
    // replace swaps the whole set, while a pointer taken from get earlier keeps its old values.
    ini.write("[Server]\n");
    current.replace(ListenerSettings::read());
    EXPECT_EQ(current.get()->headerTimeout, 5s);  // the defaults
    EXPECT_EQ(current.get()->grace, 10s);
    EXPECT_TRUE(current.get()->trusted.empty());
    EXPECT_EQ(taken->grace, 3s);  // a holder keeps the set it took
}

// A listening socket on loopback with callers waiting in its backlog.
struct Backlog {
    // Port 0 lets the system choose a free port. The socket is non-blocking, so an accept loop
    // ends when the backlog is empty instead of waiting.
    Poco::Net::ServerSocket server{Poco::Net::SocketAddress("127.0.0.1", 0)};
    std::vector<Poco::Net::StreamSocket> callers;

    explicit Backlog(int count) {
        server.setBlocking(false);
        // Each caller connects during construction, so the connections are already queued before
        // any accept.
        for (int i = 0; i < count; ++i) callers.emplace_back(server.address());
    }
};

TEST(AcceptLoopTest, TakesEveryWaitingCallerWithItsAddressAndHeadDeadline) {
    Backlog backlog(3);
    // The 2 s head time-out sets each deadline, which must lie between the start time plus 2 s and
    // the end time plus 2 s. The empty address list trusts no one.
    ListenerSettings settings{2s, 10s, AddressList("")};
    std::vector<ConnectionPtr> adopted;
    const auto before = Clock::now();
    const auto outcome = acceptWaiting(backlog.server.impl()->sockfd(), settings,
                                       [&](ConnectionPtr c) { adopted.push_back(std::move(c)); });
    EXPECT_EQ(outcome, AcceptOutcome::AllTaken);
    ASSERT_EQ(adopted.size(), 3u);
    for (const auto& c : adopted) {
        EXPECT_EQ(c->remoteAddress, "127.0.0.1");
        EXPECT_EQ(c->localPort, backlog.server.address().port());
        EXPECT_GE(c->headDeadline, before + 2s);
        EXPECT_LE(c->headDeadline, Clock::now() + 2s);
    }
    // Nothing more waits: a second round adopts nothing.
    EXPECT_EQ(acceptWaiting(backlog.server.impl()->sockfd(), settings, [&](ConnectionPtr) { FAIL(); }),
              AcceptOutcome::AllTaken);
}

TEST(AcceptLoopTest, APROXYHeaderIsBelievedFromTrustedBalancersOnly) {
    const std::string proxied = "PROXY TCP4 203.0.113.7 127.0.0.1 4000 80\r\n";
    for (const auto& [trusted, believed] : {std::pair{"127.0.0.1", true}, std::pair{"10.0.0.1", false}}) {
        Backlog backlog(1);
        std::vector<ConnectionPtr> adopted;
        acceptWaiting(backlog.server.impl()->sockfd(), ListenerSettings{5s, 10s, AddressList(trusted)},
                      [&](ConnectionPtr c) { adopted.push_back(std::move(c)); });
        ASSERT_EQ(adopted.size(), 1u);
        adopted[0]->reader.feed(proxied);
        EXPECT_EQ(adopted[0]->reader.takeProxiedAddress().has_value(), believed) << trusted;
        EXPECT_EQ(adopted[0]->reader.state() == RequestReader::State::Refused, !believed) << trusted;
    }
}

// A connection in a given state, without a socket of its own.
ConnectionPtr connectionWith(const std::string& received, Clock::time_point head, Clock::time_point idle) {
    // Built with descriptor -1, so nothing here touches a socket. The received bytes set the
    // reader's state, and an empty string leaves it unstarted.
    auto c = std::make_unique<Connection>(-1);
    if (!received.empty()) c->reader.feed(received);
    c->headDeadline = head;
    c->idleDeadline = idle;
    return c;
}

// A started head is judged by its head deadline (TimedOut), and an unstarted connection by its
// idle deadline (CloseIdle). A fresh connection with no byte past its head deadline also times
// out. Every table case gets a drain quiet time one second off, so during a stop both idle and
// mid-head connections are kept.
TEST(ConnectionTimeoutsTest, VerdictOfEachState) {
    const auto now = Clock::now();
    const auto never = Clock::time_point::max();
    const std::string partHead = "GET / HTTP/1.1\r\n";
    struct Case {
        const char* name;
        std::string received;
        Clock::time_point head, idle;
        bool draining;
        WaitVerdict expected;
    };
    const Case cases[] = {
        {"idle, within its time", "", never, now + 1s, false, WaitVerdict::Keep},
        {"idle past its time", "", never, now - 1ms, false, WaitVerdict::CloseIdle},
        {"head on its way, within its time", partHead, now + 1s, never, false, WaitVerdict::Keep},
        {"head on its way, past its time", partHead, now - 1ms, never, false, WaitVerdict::TimedOut},
        {"new connection, no byte by the head's time", "", now - 1ms, never, false, WaitVerdict::TimedOut},
        {"idle at a stop, before its quiet time ends", "", never, now + 10s, true, WaitVerdict::Keep},
        {"head on its way at a stop", partHead, now + 1s, never, true, WaitVerdict::Keep},
    };
    for (const auto& k : cases) {
        auto c = connectionWith(k.received, k.head, k.idle);
        c->drainQuietUntil = now + 1s;
        EXPECT_EQ(waitVerdict(*c, now, k.draining), k.expected) << k.name;
    }
    // Once the quiet time has passed, an idle connection closes during a stop even though its idle
    // deadline is ten seconds away; outside a stop the quiet time does not count.
    auto quiet = connectionWith("", never, now + 10s);
    quiet->drainQuietUntil = now - 1ms;
    EXPECT_EQ(waitVerdict(*quiet, now, true), WaitVerdict::CloseIdle) << "idle at a stop, quiet time over";
    EXPECT_EQ(waitVerdict(*quiet, now, false), WaitVerdict::Keep) << "quiet time counts at a stop only";

    // A closing connection is kept until its closeBy time, here one second ahead, and dropped
    // after it.
    auto closing = connectionWith("", never, never);
    closing->closing = true;
    closing->closeBy = now + 1s;
    EXPECT_EQ(waitVerdict(*closing, now, false), WaitVerdict::Keep) << "lingering close under way";
    EXPECT_EQ(waitVerdict(*closing, now + 2s, false), WaitVerdict::Drop) << "lingering close over";
}

// awaitNextRequest readies a connection for the next request: the reader is reset, continueSent is
// cleared, no head deadline is set, and the idle deadline is measured from the time passed in, so
// the test can compare it exactly.
TEST(ConnectionTimeoutsTest, AfterAnAnswerTheNextRequestHasTheIdleTimeToBegin) {
    auto c = connectionWith("GET / HTTP/1.1\r\nHost: x\r\n\r\n", Clock::now() + 1s, Clock::time_point::max());
    ASSERT_TRUE(c->requestRead());
    c->continueSent = true;
    const auto now = Clock::now();
    awaitNextRequest(*c, now);
    EXPECT_FALSE(c->requestRead());
    EXPECT_FALSE(c->reader.started());
    EXPECT_FALSE(c->continueSent);
    EXPECT_EQ(c->headDeadline, Clock::time_point::max());
    EXPECT_EQ(c->idleDeadline, now + idleTimeout);
}

// A loop that waits for a turn, works until released, and ends when closed.
struct Loops {
    // One mutex guards every field below, and changed is signalled on each update so the waits on
    // either side recheck their conditions.
    std::mutex mutex;
    std::condition_variable changed;
    int turns = 0;       // events to hand out
    // working counts loops inside a turn. release is never set here, so a loop stays busy until
    // closed.
    int working = 0;
    bool release = false;
    bool closed = false;
    // The distinct thread ids that took a turn, used to count how many threads served.
    std::set<std::thread::id> seen;
};

// threads is declared before it is built because the loop captures it by reference and calls
// waiting() and working() on it. Each loop reports waiting before it blocks for a turn and working
// once it takes one. The test then sees 2 threads started without a busy check and a ceiling of 3,
// the constructor's last two arguments.
TEST(RequestThreadsTest, StartWhenNoneWaitsUpToTheCoresThenOnlyWhenAllStayBusy) {
    Loops loops;
    std::unique_ptr<RequestThreads> threads;
    threads = std::make_unique<RequestThreads>(
        [&] {
            for (;;) {
                std::unique_lock lock(loops.mutex);
                threads->waiting();
                loops.changed.notify_all();
                loops.changed.wait(lock, [&] { return loops.closed || loops.turns > 0; });
                if (loops.closed) return;
                --loops.turns;
                threads->working(Clock::now());
                ++loops.working;
                loops.seen.insert(std::this_thread::get_id());
                loops.changed.notify_all();
                loops.changed.wait(lock, [&] { return loops.release || loops.closed; });
                --loops.working;
            }
        },
        2, 3);
    threads->startFirst();
    std::unique_lock lock(loops.mutex);
    // allBusy turns false once the first thread has reported waiting.
    loops.changed.wait(lock, [&] { return !threads->allBusy(); });
    loops.turns = 3;  // three long requests
    loops.changed.notify_all();
    // The first busy thread starts a second (eager); the second, busy too,
    // leaves none waiting, but a third waits for the busy check.
    loops.changed.wait(lock, [&] { return loops.working == 2; });
    EXPECT_EQ(threads->size(), 2u);
    EXPECT_TRUE(threads->allBusy());
    // The lock is released around the start checks, because a new thread's loop needs the mutex to
    // report in.
    lock.unlock();
    // An hour ago is earlier than when all threads became busy, so no thread starts. The present
    // moment qualifies and starts a third.
    EXPECT_FALSE(threads->startIfBusySince(Clock::now() - 1h)) << "busy for a moment only";
    EXPECT_TRUE(threads->startIfBusySince(Clock::now()));
    lock.lock();
    loops.changed.wait(lock, [&] { return loops.working == 3; });
    EXPECT_EQ(threads->size(), 3u);
    lock.unlock();
    EXPECT_FALSE(threads->startIfBusySince(Clock::now() + 1h)) << "at the ceiling";
    lock.lock();
    // Closing wakes every loop to return, so join can finish with three distinct threads seen.
    loops.closed = true;
    loops.changed.notify_all();
    lock.unlock();
    threads->join();
    EXPECT_EQ(loops.seen.size(), 3u);
    EXPECT_EQ(threads->size(), 0u);
}

// Settled requires both that no request is open between requestStarted and answered and that no
// descriptor is held. The 7 needs no real socket, because nothing here acts on it.
TEST(DrainTest, SettledOnlyWhenNothingIsInProgressOrHeld) {
    Drain drain;
    EXPECT_TRUE(drain.settled());
    drain.hold(7);
    EXPECT_FALSE(drain.settled()) << "a thread reads it";
    drain.requestStarted();
    drain.answered();
    EXPECT_FALSE(drain.settled()) << "answered, still held";
    drain.requestStarted();
    drain.release(7);
    EXPECT_FALSE(drain.settled()) << "a request in progress";
    drain.answered();
    EXPECT_TRUE(drain.settled());
}

// With one request open and no answer, waitAnswered does not return before the 50 ms deadline. An
// answer from another thread ends a one-hour wait right away.
TEST(DrainTest, WaitsForTheAnswersUntilTheDeadline) {
    Drain drain;
    drain.requestStarted();
    const auto started = Clock::now();
    drain.waitAnswered(started + 50ms);  // nobody answers: the deadline ends the wait
    EXPECT_GE(Clock::now() - started, 50ms);

    std::thread answering([&] { drain.answered(); });
    drain.waitAnswered(Clock::now() + 1h);  // returns at the answer
    answering.join();
    EXPECT_TRUE(drain.settled());
}

TEST(DrainTest, CutHeldShutsTheConnectionsStillHeld) {
    int pair[2];
    // A connected pair lets the test see the cut from the peer's side.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Drain drain;
    drain.hold(pair[0]);
    drain.cutHeld();
    char byte;
    EXPECT_EQ(::recv(pair[1], &byte, 1, 0), 0) << "the peer sees the end";
    // The test still releases and closes the held end afterwards.
    drain.release(pair[0]);
    ::close(pair[0]);
    ::close(pair[1]);
}

}  // namespace
}  // namespace molvanta::web::test
