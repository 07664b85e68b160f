// The pool's rules, on a driver that counts what happens to its sessions.
#include "db/connection.h"
#include "db/connection_pool.h"
#include "db/database_errors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace molvanta::db {
namespace {

using namespace std::chrono_literals;

// Sessions numbered in opening order. A "restart" makes every session
// opened before it fail as a lost connection would.
struct Server {
    // Guards every counter and the log, because the async waiter in the ceiling test opens and
    // uses sessions off the test thread.
    std::mutex mutex;
    // opened also serves as the next session id, closed counts destroyed sessions, and restarts is
    // the era each session compares against.
    int opened = 0, closed = 0, restarts = 0;
    std::vector<std::string> log;
    void note(std::string line) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(line));
    }
};

class FakeSession : public DriverConnection {
public:
    // era_ records restarts at opening time. Any later restart makes query and execute throw
    // ConnectionLost.
    FakeSession(Server& server, int id) : server_(server), id_(id), era_(server.restarts) {}
    ~FakeSession() override {
        std::lock_guard lock(server_.mutex);
        ++server_.closed;
    }
    ResultSet query(const std::string&, const NamedParams&) override {
        alive();
        // The single row carries the session id, which sessionId reads to tell sessions apart.
        return {{{"ID", FieldType::Integer}}, {{Value{std::int64_t{id_}}}}};
    }
    long long execute(const std::string& sql, const NamedParams&) override {
        alive();
        server_.note(std::to_string(id_) + " " + sql);
        return 0;
    }
    // The transaction calls only log and never check the era, so a rollback on a stale session
    // does not throw.
    void beginTransaction() override { server_.note(std::to_string(id_) + " begin"); }
    void commit() override { server_.note(std::to_string(id_) + " commit"); }
    void rollback() override { server_.note(std::to_string(id_) + " rollback"); }

private:
    void alive() {
        std::lock_guard lock(server_.mutex);
        if (era_ != server_.restarts) throw ConnectionLost("server closed the connection unexpectedly");
    }
    Server& server_;
    int id_, era_;
};

class FakeDriver : public Driver {
public:
    explicit FakeDriver(Server& server) : server_(server) {}
    std::unique_ptr<DriverConnection> connect(const std::string&, const std::string&, const std::string&) override {
        std::lock_guard lock(server_.mutex);
        // The pre-increment numbers sessions 1, 2, 3 in opening order, so ids in the expected logs
        // follow the order of connects.
        return std::make_unique<FakeSession>(server_, ++server_.opened);
    }

private:
    Server& server_;
};

class ConnectionPoolTest : public ::testing::Test {
protected:
    // Every driver shares the fixture's pool. wait is how long a call at the per-login ceiling
    // waits for a session to come back, as the ceiling test shows.
    std::shared_ptr<PooledDriver> driver(PoolSettings settings = {}, std::chrono::milliseconds wait = 2s) {
        return std::make_shared<PooledDriver>(std::make_shared<FakeDriver>(server), "fake", settings, wait, pool);
    }
    // Runs a query on the session and returns the id column of the fake's single row.
    static std::int64_t sessionId(DriverConnection& s) { return std::get<std::int64_t>(s.query("", {}).rows[0][0]); }

    Server server;
    ConnectionPool pool;
};

TEST_F(ConnectionPoolTest, ASessionGoesOnlyToTheSameLoginAndKind) {
    auto d = driver();
    std::int64_t first = 0;
    {
        // The last argument is the set-up kind, the withSetUp column in the table below.
        auto s = d->session("ERP", "ana", "pw1", true);
        first = sessionId(*s);
        EXPECT_FALSE(s->reused());
    }
    struct Case {
        const char *database, *user, *password;
        bool withSetUp, same;
    };
    // Only the exact same database, user, password and set-up kind gets session 1 back. A change
    // in any one of them gives a new session, which reports reused as false.
    for (const auto& c : {Case{"ERP", "ana", "pw2", true, false}, Case{"ERP", "bia", "pw1", true, false},
                          Case{"OUTRO", "ana", "pw1", true, false}, Case{"ERP", "ana", "pw1", false, false},
                          Case{"ERP", "ana", "pw1", true, true}}) {
        auto s = d->session(c.database, c.user, c.password, c.withSetUp);
        EXPECT_EQ(sessionId(*s) == first, c.same) << c.database << " " << c.user << " " << c.password;
        EXPECT_EQ(s->reused(), c.same);
    }
    // Another driver setting (another server, other time limits) is another pool.
    auto other = std::make_shared<PooledDriver>(std::make_shared<FakeDriver>(server), "fake-2", PoolSettings{}, 2s, pool);
    // Same server and login, but under the driver name fake-2. The pool key includes the driver
    // name, as the key at the end of the ceiling test shows, so a new session opens.
    EXPECT_NE(sessionId(*other->session("ERP", "ana", "pw1", true)), first);
}

TEST_F(ConnectionPoolTest, ASessionHandedBackInATransactionIsRolledBackFirst) {
    auto d = driver();
    Connection c(d);
    c.beginTransaction();
    c.execute(AdHocSql("UPDATE t"));
    // Closing with an open transaction rolls it back before the session is kept. The next
    // Connection then reuses session 1 with nothing pending.
    c.close();
    ASSERT_EQ(server.log, (std::vector<std::string>{"1 begin", "1 UPDATE t", "1 rollback"}));
    Connection next(d);
    next.execute(AdHocSql("SELECT"));
    EXPECT_EQ(server.log.back(), "1 SELECT");  // the same session, clean
}

TEST_F(ConnectionPoolTest, ADiscardedSessionClosesAloneAndIsNeverHandedOutAgain) {
    auto d = driver();
    { auto other = d->session("ERP", "bia", "pw", false); }
    Connection c(d);
    c.execute(AdHocSql("SELECT DBMS_LOCK.REQUEST"));
    c.discard();  // e.g. a user lock it could not give back
    // discard closes only session 2. Session 1 stays idle, and the next Connection opens session 3
    // instead of reusing 2.
    EXPECT_EQ(server.closed, 1);
    EXPECT_EQ(pool.idleCount(), 1u);  // the other login's session stays
    Connection next(d);
    next.execute(AdHocSql("SELECT"));
    EXPECT_EQ(server.log.back(), "3 SELECT");
}

TEST_F(ConnectionPoolTest, AFailedSessionIsClosedWithTheIdleOnesToTheSameServer) {
    auto d = driver();
    {
        auto a = d->session("ERP", "ana", "pw", false);
        auto b = d->session("ERP", "bia", "pw", false);
        auto c = d->session("ERP", "ana", "pw", false);
    }
    ASSERT_EQ(pool.idleCount(), 3u);
    // Bumping the era makes all three idle sessions stale without the pool knowing.
    server.restarts++;
    {
        auto stale = d->session("ERP", "ana", "pw", false);
        EXPECT_TRUE(stale->reused());
        // The ConnectionLost closes this session together with every idle one of the same driver,
        // bia's included. That gives closed 3 and idle 0, and bia's next session is a new one with
        // id 4.
        EXPECT_THROW(stale->execute("UPDATE t", {}), ConnectionLost);
        // Never tried again by itself, and not usable any more.
        EXPECT_THROW(stale->execute("UPDATE t", {}), ConnectionLost);
    }
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_EQ(server.closed, 3);
    auto fresh = d->session("ERP", "bia", "pw", false);
    EXPECT_FALSE(fresh->reused());
    EXPECT_EQ(sessionId(*fresh), 4);
}

TEST_F(ConnectionPoolTest, TheSetUpFindsAStaleSessionAndTakesAnotherBeforeTheCallRuns) {
    auto d = driver();
    // afterConnect runs on each session the connection takes, before the caller's statement.
    const auto withRole = [&](Connection& c) {
        c.afterConnect = [](Connection& self) { self.execute(AdHocSql("SET ROLE")); };
    };
    {
        Connection c(d);
        withRole(c);
        c.execute(AdHocSql("UPDATE a"));
    }
    server.restarts++;
    Connection c(d);
    withRole(c);
    // After the restart, the reused session 1 fails in SET ROLE. Since none of the caller's
    // statements has run yet, the connection takes session 2 and runs the set-up again, so UPDATE
    // b lands once on session 2.
    c.execute(AdHocSql("UPDATE b"));
    EXPECT_EQ(server.log, (std::vector<std::string>{"1 SET ROLE", "1 UPDATE a", "2 SET ROLE", "2 UPDATE b"}));
}

TEST_F(ConnectionPoolTest, AStatementOnALostSessionFailsAndIsNotRepeated) {
    auto d = driver();
    Connection c(d);
    c.execute(AdHocSql("UPDATE a"));
    server.restarts++;
    Connection inTransaction(d);  // a session of its own: 2
    inTransaction.beginTransaction();
    // The second restart makes session 2 stale while a transaction is open on it.
    server.restarts++;
    // Inside a transaction the failure goes to the caller rather than being retried on a fresh
    // session.
    EXPECT_THROW(inTransaction.execute(AdHocSql("UPDATE b")), ConnectionLost);
    // The rest of the transaction must not run on a new session.
    EXPECT_THROW(inTransaction.execute(AdHocSql("UPDATE c")), ConnectionLost);
    EXPECT_THROW(inTransaction.commit(), ConnectionLost);
    // After rollback the connection is out of the transaction, so the next statement may take a
    // fresh session.
    inTransaction.rollback();
    inTransaction.execute(AdHocSql("UPDATE d"));  // outside a transaction, a new session
    EXPECT_EQ(server.log.back(), "3 UPDATE d");
    // UPDATE b never reached any session, which shows the failed statement was not repeated.
    EXPECT_EQ(std::count_if(server.log.begin(), server.log.end(), [](auto& l) { return l.ends_with("UPDATE b"); }), 0);
}

TEST_F(ConnectionPoolTest, AtTheCeilingACallWaitsForAReturnThenGivesUp) {
    // Idle time 300 s, at most 2 sessions per login and a logon age of 1800 s. A call at the
    // ceiling waits 300 ms.
    auto d = driver({std::chrono::seconds(300), 2, std::chrono::seconds(1800)}, 300ms);
    auto a = d->session("ERP", "ana", "pw", true);
    auto b = d->session("ERP", "ana", "pw", false);
    EXPECT_NO_THROW(d->session("ERP", "bia", "pw", true));  // another login has its own ceiling
    try {
        // ana already holds a and b, so after the wait a third session is refused with a
        // DatabaseError naming MaxConnectionsPerLogin.
        d->session("ERP", "ana", "pw", true);
        FAIL() << "a third connection was opened";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("MaxConnectionsPerLogin"), std::string::npos) << e.what();
    }
    // Runs on another thread and blocks at the ceiling until a is handed back, then must get a's
    // very session.
    auto waiting = std::async(std::launch::async, [&] { return sessionId(*d->session("ERP", "ana", "pw", true)); });
    // Gives the waiter time to start waiting before a is released, well inside its 300 ms.
    std::this_thread::sleep_for(50ms);
    const auto held = sessionId(*a);
    a.reset();
    EXPECT_EQ(waiting.get(), held);
    // An idle session of the other kind is closed to make room.
    b.reset();
    auto c = d->session("ERP", "ana", "pw", true);
    auto e = d->session("ERP", "ana", "pw", true);
    EXPECT_EQ(pool.openCount({"fake", "ERP", "ana", "pw"}), 2);
}

TEST_F(ConnectionPoolTest, IdleSessionsCloseAfterTheirTimeOrAtOnceWithoutAPool) {
    // With 1 s of idle time, the idle session closes during the 10 s poll without any further call
    // on the pool.
    auto kept = driver({std::chrono::seconds(1), 8, std::chrono::seconds(1800)});
    kept->session("ERP", "ana", "pw", true);
    EXPECT_EQ(pool.idleCount(), 1u);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (pool.idleCount() > 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_EQ(server.closed, 1);

    // An idle time of 0 means no pooling: the session closes as soon as it is handed back.
    auto unpooled = driver({std::chrono::seconds(0), 8, std::chrono::seconds(1800)});
    unpooled->session("ERP", "ana", "pw", true);
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_EQ(server.closed, 2);
}

TEST_F(ConnectionPoolTest, ASessionInUseIsClosedOnReturnOnceItsLogonIsTooOld) {
    // Logon age of 1 s. After 1.1 s in use, the session is closed on return instead of going idle.
    auto d = driver({std::chrono::seconds(300), 8, std::chrono::seconds(1)});
    auto s = d->session("ERP", "ana", "pw", true);
    std::this_thread::sleep_for(1100ms);
    s.reset();
    EXPECT_EQ(pool.idleCount(), 0u);
    EXPECT_EQ(server.closed, 1);
}

}  // namespace
}  // namespace molvanta::db
