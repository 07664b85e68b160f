// DBMS_LOCK user locks on the embedded engine: sessions and processes that
// share one database take turns on a lock id.
#include "db/database_errors.h"
#include "sandbox/demo_erp.h"
#include "tests/db/rows_text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace molvanta::db::test {
namespace {

using sandbox::DemoErp;

using namespace std::chrono_literals;

// Lock mode 6 is requested, with :ESPERA as the timeout in seconds.
constexpr const char* requestSQL = R"SQL(
SELECT DBMS_LOCK.REQUEST(id => :ID, lockmode => 6, timeout => :ESPERA) resultado FROM DUAL
)SQL";

// Returns the code DBMS_LOCK.REQUEST gives back; the default of 0 seconds asks without waiting.
std::int64_t request(EmbeddedSession& session, std::int64_t id, std::int64_t seconds = 0) {
    return std::stoll(rowsText(session.query(requestSQL, {{"ID", id}, {"ESPERA", seconds}})));
}

std::int64_t release(EmbeddedSession& session, std::int64_t id) {
    return std::stoll(rowsText(session.query("SELECT DBMS_LOCK.RELEASE(id => :ID) resultado FROM DUAL", {{"ID", id}})));
}

TEST(EmbeddedUserLocks, SessionsTakeTurnsOnOneIdWithOraclesResultCodes) {
    DemoErp db;
    const auto a = db.login();
    const auto b = db.login();
    // 0 means granted, 4 that the session already owns the id, and 1 that another session holds it
    // and the wait ran out.
    EXPECT_EQ(request(*a, 77), 0);
    EXPECT_EQ(request(*a, 77), 4) << "already owned";
    EXPECT_EQ(request(*b, 77), 1) << "held by another session";
    EXPECT_EQ(request(*b, 78), 0) << "other ids are free";
    // Releasing an id the session does not own gives 4 and leaves it with its owner.
    EXPECT_EQ(release(*b, 77), 4) << "not owned";
    EXPECT_EQ(release(*a, 77), 0);
    EXPECT_EQ(request(*b, 77), 0);
    EXPECT_EQ(release(*b, 77), 0);
    EXPECT_EQ(release(*b, 78), 0);

    // Positional arguments and defaults; BOOLEAN words as PL/SQL writes them.
    EXPECT_EQ(rowsText(a->query("SELECT DBMS_LOCK.REQUEST(5, 6, 0, FALSE), DBMS_LOCK.request(6) FROM DUAL", {})), "0|0");
    // Named arguments may come in any order; id 5 is still held by session a.
    EXPECT_EQ(rowsText(b->query("SELECT DBMS_LOCK.REQUEST(timeout => 0, id => 5) FROM DUAL", {})), "1");
    // Mode 4 is refused as well, because session a holds id 6 from the call with only an id.
    EXPECT_EQ(rowsText(b->query("SELECT DBMS_LOCK.REQUEST(id => 6, lockmode => 4, timeout => 0) FROM DUAL", {})), "1");
}

TEST(EmbeddedUserLocks, BadArgumentsAreRefusedByCode) {
    DemoErp db;
    const auto s = db.login();
    // Out-of-range values give code 3 rather than an exception: an id of -1 or 1073741824, lock
    // mode 7, a negative timeout and release_on_commit TRUE; a lockhandle of 'X1' gives code 5.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"SELECT DBMS_LOCK.REQUEST(id => -1, timeout => 0) FROM DUAL", "3"},
        {"SELECT DBMS_LOCK.REQUEST(id => 1073741824, timeout => 0) FROM DUAL", "3"},
        {"SELECT DBMS_LOCK.REQUEST(id => 1, lockmode => 7, timeout => 0) FROM DUAL", "3"},
        {"SELECT DBMS_LOCK.REQUEST(id => 1, timeout => -1) FROM DUAL", "3"},
        {"SELECT DBMS_LOCK.REQUEST(id => 1, timeout => 0, release_on_commit => TRUE) FROM DUAL", "3"},
        {"SELECT DBMS_LOCK.REQUEST(lockhandle => 'X1', timeout => 0) FROM DUAL", "5"},
        {"SELECT DBMS_LOCK.RELEASE(-1) FROM DUAL", "3"},
    };
    for (const auto& [sql, code] : cases) EXPECT_EQ(rowsText(s->query(sql, {})), code) << sql;
    // A missing id, a fifth positional argument or an unknown name fails with PLS-306 instead of
    // returning a code.
    for (const char* sql : {"SELECT DBMS_LOCK.REQUEST(lockmode => 6) FROM DUAL",
                            "SELECT DBMS_LOCK.REQUEST(1, 6, 0, FALSE, 9) FROM DUAL",
                            "SELECT DBMS_LOCK.REQUEST(id => 1, nada => 2) FROM DUAL"}) {
        try {
            s->query(sql, {});
            ADD_FAILURE() << sql;
        } catch (const DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("PLS-306"), std::string::npos) << e.what();
        }
    }
}

TEST(EmbeddedUserLocks, AWaitEndsWithTheGrantOrAtItsTimeout) {
    DemoErp db;
    const auto holder = db.login();
    const auto waiter = db.login();
    ASSERT_EQ(request(*holder, 9), 0);

    const auto start = std::chrono::steady_clock::now();
    // With the id held, a one-second wait returns 1 and takes at least about that long.
    EXPECT_EQ(request(*waiter, 9, 1), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);

    // The waiter blocks for up to 30 seconds on another thread while this thread releases the
    // lock.
    auto granted = std::async(std::launch::async, [&] { return request(*waiter, 9, 30); });
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(release(*holder, 9), 0);
    // The 20-second bound turns a wait that never ends into a failure instead of a hung test.
    ASSERT_EQ(granted.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(granted.get(), 0);
}

// The kernel drops the locks of a closed session and of a dead process.
TEST(EmbeddedUserLocks, ASessionThatEndsOrAProcessThatDiesLeavesNothingHeld) {
    DemoErp db;
    const auto other = db.login();
    {
        // The session ends with this block, and the lock it took is gone for the other session.
        const auto closed = db.login();
        ASSERT_EQ(request(*closed, 11), 0);
    }
    EXPECT_EQ(request(*other, 11), 0);

    // The pipe lets the parent wait until the child holds the lock before testing it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // A connection of its own: the pooled ones are the parent's.
        const auto session = EmbeddedSession::openAsOwner(db.databaseFile());
        // The child sends 'y' only when its request returned 0, then pauses until it is killed;
        // _exit ends it without running the parent's exit handlers.
        const char answer = request(*session, 12) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    // This read blocks until the child has answered.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(request(*other, 12), 1) << "held by the other process";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // After the child is killed, the lock frees while the other session waits, within 10 seconds.
    EXPECT_EQ(request(*other, 12, 10), 0);
}

}  // namespace
}  // namespace molvanta::db::test
