/*
 * Tests the session store: 32-digit hex identifiers, a 1,200,000 ms inactivity window that find
 * restarts, removal by terminate and terminateAll, purging of expired sessions during create or on
 * a timer, a capacity ceiling that drops the least recently used session, and secrets that
 * sessions share through SharedSecret. A FakeClock supplies the time, so each expiry is driven by
 * advance rather than by waiting. Only the timer test also polls the real steady clock.
 */
#include "rest/session_manager.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

namespace molvanta::rest {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// A thousand identifiers must each be 32 lowercase hex digits, and all must be distinct; one
// duplicate would leave the set smaller than 1000.
TEST(SessionManager, IdentifiersAreLongRandomHex) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) {
        const auto id = newSessionId();
        ASSERT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
}

TEST(SessionManager, InactivityLimitRestartsAtEveryUse) {
    FakeClock time;
    SessionManager sessions(time.clock());
    const auto session = sessions.create();
    // A new session starts with the whole window of 1,200,000 ms.
    EXPECT_EQ(sessions.remainingMilliseconds(session->id()), 1'200'000);

    time.advance(1'199'999ms);
    // One millisecond before the limit the session is still alive with 1 ms left, and the find
    // below then restarts the window to the full amount.
    EXPECT_EQ(sessions.remainingMilliseconds(session->id()), 1);
    ASSERT_EQ(sessions.find(session->id()), session);
    EXPECT_EQ(sessions.remainingMilliseconds(session->id()), 1'200'000);

    // Passing exactly one full window with no use in between counts as expired, so find gives null
    // and the remaining time reads 0.
    time.advance(1'200'000ms);
    EXPECT_EQ(sessions.find(session->id()), nullptr);
    EXPECT_EQ(sessions.remainingMilliseconds(session->id()), 0);
    // Going back 1,000,000 ms would leave only 200,000 ms since the last use, well inside the
    // window, yet find must still return null.
    time.advance(-1'000'000ms);  // an expired session stays gone
    EXPECT_EQ(sessions.find(session->id()), nullptr);
}

TEST(SessionManager, UnknownAndTerminatedSessionsAreNotFound) {
    FakeClock time;
    SessionManager sessions(time.clock());
    const auto first = sessions.create();
    const auto second = sessions.create();
    // An identifier of the right shape that was never issued finds nothing, and so does the empty
    // string.
    EXPECT_EQ(sessions.find("0123456789abcdef0123456789abcdef"), nullptr);
    EXPECT_EQ(sessions.find(""), nullptr);

    sessions.terminate(first->id());
    EXPECT_EQ(sessions.find(first->id()), nullptr);
    EXPECT_EQ(sessions.find(second->id()), second);

    sessions.terminateAll();
    EXPECT_EQ(sessions.find(second->id()), nullptr);
    EXPECT_EQ(sessions.size(), 0u);
    EXPECT_NE(sessions.find(sessions.create()->id()), nullptr);  // usable after Stop and Start
}

// 501 sessions are made at time 0 and kept is refreshed at 1,000,000 ms. At 1,300,000 ms the other
// 500 are past the 1,200,000 ms window, so the create below leaves only kept and itself.
TEST(SessionManager, ExpiredSessionsArePurgedAsNewOnesAreCreated) {
    FakeClock time;
    SessionManager sessions(time.clock());
    const auto kept = sessions.create();
    for (int i = 0; i < 500; ++i) sessions.create();
    time.advance(1'000'000ms);
    ASSERT_NE(sessions.find(kept->id()), nullptr);
    time.advance(300'000ms);  // the 500 others are 1,300,000 ms old now

    sessions.create();
    EXPECT_EQ(sessions.size(), 2u);
    EXPECT_NE(sessions.find(kept->id()), nullptr);

    // kept was refreshed by the find at 1,300,000 ms, the same time the other session was made, so
    // both are now exactly one window old and expired; only the newest survives.
    time.advance(1'200'000ms);
    sessions.create();
    EXPECT_EQ(sessions.size(), 1u);
}

TEST(SessionManager, ExpiredSessionsGoOnATimerAndTakeTheLastCopyOfTheirPasswordWithThem) {
    FakeClock time;
    // The third argument sets the purge timer to 10 ms and leaves capacity at its default, so
    // expired sessions go without any further create or find.
    SessionManager sessions(time.clock(), SessionManager::defaultCapacity, 10ms);
    std::weak_ptr<Session> first, second;
    {
        // a and b are scoped so that after the block only the store holds them; the weak pointers
        // just watch.
        const auto a = sessions.create(), b = sessions.create();
        a->putSecret("password", "segredo-do-erp");
        b->putSecret("password", "segredo-do-erp");
        a->put("username", "ana");
        EXPECT_EQ(b->get("password"), "segredo-do-erp");
        first = a;
        second = b;
    }
    // One copy for both: the same object, gone when neither holds it.
    std::weak_ptr<const SharedSecret> secret = SharedSecret::of("segredo-do-erp");
    // The temporary returned by of is gone by now, so a count of 2 means the two sessions hold the
    // only strong references to one shared object for the equal text.
    EXPECT_EQ(secret.use_count(), 2);
    EXPECT_EQ(SharedSecret::of("another").get() == secret.lock().get(), false);
    // After one full window both sessions are expired, and nothing calls create or find, so only
    // the timer can remove them.
    time.advance(1'200'000ms);
    // Removal is not synchronous with advance, so the test polls the size every 5 ms for up to 5 s
    // of real time.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (sessions.size() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(sessions.size(), 0u);
    // Once the store dropped them, nothing else held the sessions or the secret, so all three weak
    // pointers have expired.
    EXPECT_TRUE(first.expired());
    EXPECT_TRUE(second.expired());
    EXPECT_TRUE(secret.expired());
    // A value stored plainly over a secret replaces it, and the other way round.
    Session s("id");
    s.putSecret("password", "one");
    s.put("password", "two");
    EXPECT_EQ(s.get("password"), "two");
    s.putSecret("password", "three");
    EXPECT_EQ(s.get("password"), "three");
}

TEST(SessionManager, WhenFullTheLeastRecentlyUsedSessionGoesFirst) {
    FakeClock time;
    SessionManager sessions(time.clock(), 3);
    const auto a = sessions.create();
    const auto b = sessions.create();
    const auto c = sessions.create();
    time.advance(1ms);
    ASSERT_NE(sessions.find(a->id()), nullptr);  // b is now the least recently used

    // With the store full at 3, creating d evicts b: a was found at 1 ms, and c was created after
    // b.
    const auto d = sessions.create();
    EXPECT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions.find(b->id()), nullptr);
    EXPECT_EQ(sessions.remainingMilliseconds(b->id()), 0);
    for (const auto& kept : {a, c, d}) EXPECT_EQ(sessions.find(kept->id()), kept);

    for (int i = 0; i < 1000; ++i) sessions.create();  // a flood stays within the ceiling
    EXPECT_EQ(sessions.size(), 3u);
    // a was the least recently used after the finds above, and the flood has pushed it out like
    // the others.
    EXPECT_EQ(sessions.find(a->id()), nullptr);
}

}  // namespace
}  // namespace molvanta::rest
