// The ODBC road against a real networked server: PostgreSQL through
// psqlODBC, with statements in PostgreSQL's dialect. The server is paused,
// restarted and has sessions killed under the calls.
#include "sandbox/postgres_server.h"
#include "tests/common/scoped_config_file.h"

#include "common/call_context.h"
#include "common/retry_later.h"
#include "db/connection.h"
#include "db/connection_pool.h"
#include "db/database_errors.h"
#include "db/odbc_driver.h"
#include "db/sign_in_guard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <thread>

namespace molvanta::db::test {
namespace {

using sandbox::PostgresServer;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Password of the app role created in SetUpTestSuite; it must match the literal in that script,
// and the session-keeping test also uses it to look up the pool's login.
const char* const appPassword = "app-secret-7";

// One PostgresServer serves the whole suite, while gtest builds a new fixture, and so a new
// ConnectionPool, for each test. Every driver a test builds is handed that pool, so kept sessions
// never carry over from one test to the next.
class DatabaseServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // When the sandbox gives a reason it cannot run, no server is started and server stays
        // null; SetUp then skips every test, so no test body touches the null pointer.
        if (!PostgresServer::unavailableReason().empty()) return;
        server = new PostgresServer;
        // Runs once as superuser: two login roles that both receive vorteq_user, and tables whose
        // rights are granted only to that role, so statements on them succeed only after a
        // connection's SET ROLE. par's unique constraint is deferred to commit, which the
        // refused-commit test relies on.
        server->psql(R"PG(
            CREATE ROLE app LOGIN PASSWORD 'app-secret-7';
            CREATE ROLE outro LOGIN PASSWORD 'outro-secret';
            CREATE ROLE vorteq_user;
            GRANT vorteq_user TO app, outro;
            CREATE TABLE item (id integer PRIMARY KEY, nome text, valor numeric(20,6), quando timestamp(3),
                               dados bytea, inteiro numeric(10,0), real double precision);
            GRANT ALL ON item TO vorteq_user;
            INSERT INTO item (id, nome) VALUES (1, 'um'), (2, 'dois');
            CREATE TABLE par (id integer, CONSTRAINT par_unico UNIQUE (id) DEFERRABLE INITIALLY DEFERRED);
            GRANT ALL ON par TO vorteq_user;
            CREATE TABLE troca (id integer, chave text, envio text, situacao text, retorno text, mensagem text);
            GRANT ALL ON troca TO vorteq_user;
        )PG");
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also covers a suite whose server never
        // started.
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (const auto reason = PostgresServer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    }

    // limits holds the login limit, then the query limit. The pool name is "pg" plus the query
    // limit in seconds, so the default gives "pg30", which the session-keeping test uses to find
    // its login; drivers with different query limits are named apart.
    std::shared_ptr<Driver> driver(TimeLimits limits = {2s, 30s}, PoolSettings settings = {}) {
        auto odbc = std::make_shared<OdbcDriver>("PostgreSQL Unicode", "Database", server->odbcOptions(), limits);
        return std::make_shared<PooledDriver>(odbc, "pg" + std::to_string(limits.query.count()), settings, 5s,
                                              pool);
    }
    // A connection of a call: the caller's login, then the role that
    // carries the rights, as the ERP's connections do.
    static std::unique_ptr<Connection> call(const std::shared_ptr<Driver>& d, const std::string& user = "app",
                                            const std::string& password = appPassword) {
        // Each call builds a new Connection on the shared driver; whether that means a new server
        // session is decided by the pool.
        auto c = std::make_unique<Connection>(d);
        c->setDatabase("postgres");
        c->setUserName(user);
        c->setPassword(password);
        // Runs again whenever a kept session is reused: the session-keeping test resets the role
        // and still reads vorteq_user afterwards. The paused-server and restart tests rely on this
        // being the first statement sent on a kept session.
        c->afterConnect = [](Connection& self) { self.execute(AdHocSql("SET ROLE vorteq_user")); };
        return c;
    }
    static std::int64_t backendPid(Connection& c) {
        // The server process behind this session; tests compare it to tell a reused session from a
        // new one, and to find or kill it in pg_stat_activity.
        return std::get<std::int64_t>(c.query(AdHocSql("SELECT pg_backend_pid() AS pid")).rows.at(0).at(0));
    }
    std::string nome(int id) {
        auto c = call(driver());
        // Reads through a fresh call outside any transaction the test holds open, so it sees only
        // what was committed.
        const auto rows = c->query(AdHocSql("SELECT nome FROM item WHERE id = :ID"), {{"ID", std::int64_t{id}}}).rows;
        return std::get<std::string>(rows.at(0).at(0));
    }
    // Asks the server, as its superuser, until `condition` (SQL) holds.
    static bool holdsWithin(const std::string& condition, std::chrono::seconds limit) {
        // Polls every 50 ms until the deadline. The DO block raises when the condition is false,
        // and any failure of psql counts as "not yet", so a condition with an SQL error also just
        // runs out the time and returns false.
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            try {
                server->psql("DO $$ BEGIN IF NOT (" + condition + ") THEN RAISE EXCEPTION 'not yet'; END IF; END $$;");
                return true;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(50ms);
            }
        }
        return false;
    }
    static bool sessionGoneWithin(std::int64_t pid, std::chrono::seconds limit) {
        // Shows that a broken session was closed and not kept: its backend leaves
        // pg_stat_activity.
        return holdsWithin("NOT EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = " + std::to_string(pid) + ")", limit);
    }

    // How many logons the server refused for their password, by its own log.
    static int failedAuthentications() {
        std::ifstream log(server->logFile());
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            if (line.find("password authentication failed") != std::string::npos) ++count;
        }
        return count;
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite; null whenever the server is
    // unavailable.
    static PostgresServer* server;
    ConnectionPool pool;
};

PostgresServer* DatabaseServerTest::server = nullptr;

// A non-fatal check: a missing part is reported with the full message and the test goes on.
void expectMessage(const std::exception& e, const std::string& part) {
    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
}

TEST_F(DatabaseServerTest, ARowLockedByAnotherSessionEndsInTheQueryTimeoutAndRollsBack) {
    // Login limit 2 s, query limit 1 s: the blocked UPDATE must give up after about a second.
    auto d = driver({2s, 1s});
    auto holder = call(d);
    // The holder's open transaction keeps row 1 locked until lock.commit() near the end.
    Transaction lock(*holder);
    holder->execute(AdHocSql("UPDATE item SET nome = 'preso' WHERE id = 1"));

    auto waiter = call(d);
    // Read before the timeout, because the timed-out session is expected to be closed afterwards.
    const auto waiterPid = backendPid(*waiter);
    const auto started = Clock::now();
    {
        Transaction transaction(*waiter);
        waiter->execute(AdHocSql("UPDATE item SET nome = 'meio' WHERE id = 2"));
        try {
            waiter->execute(AdHocSql("UPDATE item SET nome = 'nunca' WHERE id = 1"));
            FAIL() << "the locked row was written";
        } catch (const DatabaseTimeout& e) {
            expectMessage(e, "Query timeout");
            expectMessage(e, "[Database] QueryTimeout");
        }
        EXPECT_THROW(transaction.commit(), ConnectionLost);  // nothing of it can be committed now
    }
    // Well under 5 s shows the query limit fired, not the end of the row lock.
    EXPECT_LT(Clock::now() - started, 5s);
    EXPECT_TRUE(sessionGoneWithin(waiterPid, 10s)) << "the timed-out connection was kept";
    lock.commit();
    EXPECT_EQ(nome(1), "preso");
    EXPECT_EQ(nome(2), "dois");  // the half of the transaction that ran was rolled back
    // Restores the seeded value as superuser, so later tests see row 1 as it was.
    server->psql("UPDATE item SET nome = 'um' WHERE id = 1");
}

TEST_F(DatabaseServerTest, ACommitTheServerRefusesWritesNothingAndTheSessionGoesOn) {
    auto d = driver();
    auto c = call(d);
    {
        Transaction transaction(*c);
        c->execute(AdHocSql("INSERT INTO par (id) VALUES (1)"));
        c->execute(AdHocSql("INSERT INTO par (id) VALUES (1)"));  // checked only at commit
        try {
            transaction.commit();
            FAIL() << "the duplicate was committed";
        } catch (const DatabaseError& e) {
            expectMessage(e, "par_unico");
        }
    }
    // Back to committing each statement, with nothing of the refused one.
    c->execute(AdHocSql("INSERT INTO par (id) VALUES (2)"));
    // Closing hands the session back; the count is read through another call.
    c->close();
    auto next = call(d);
    // par is empty at the start of the suite, so exactly one row means the refused transaction
    // wrote neither of its inserts.
    EXPECT_EQ(std::get<std::int64_t>(next->query(AdHocSql("SELECT count(*) AS n FROM par")).rows.at(0).at(0)), 1);
}

TEST_F(DatabaseServerTest, APausedServerEndsInTheQueryAndLoginTimeoutsInsteadOfAHang) {
    auto d = driver({2s, 1s});
    // Opening and dropping one call leaves a session in the pool, so the next call reuses it
    // instead of logging on.
    call(d)->query(AdHocSql("SELECT 1"));  // one kept session
    server->pause();
    // The destructor resumes the server however the test ends, so the rest of the suite never
    // meets a paused server.
    struct Resume {
        PostgresServer* s;
        ~Resume() { s->resume(); }
    } resume{server};

    auto started = Clock::now();
    try {
        call(d)->query(AdHocSql("SELECT 1"));  // the kept session's role statement gets no answer
        FAIL() << "a paused server answered";
    } catch (const DatabaseTimeout& e) {
        expectMessage(e, "Query timeout");
    }
    // Bounds the failed call: without the query limit, a paused server would leave it waiting.
    EXPECT_LT(Clock::now() - started, 6s);

    started = Clock::now();
    try {
        // The timed-out session was not kept, so this call has to log on and meets the login limit
        // instead.
        call(d)->query(AdHocSql("SELECT 1"));  // a new session cannot log on
        FAIL() << "a paused server accepted a logon";
    } catch (const DatabaseTimeout& e) {
        expectMessage(e, "Login timeout");
        expectMessage(e, "[Database] LoginTimeout");
    }
    EXPECT_LT(Clock::now() - started, 6s);

    server->resume();
    // After resuming, a new call works: the failed sessions left nothing behind in the pool that
    // blocks it.
    EXPECT_NO_THROW(call(d)->query(AdHocSql("SELECT 1")));
}

TEST_F(DatabaseServerTest, AfterARestartTheStaleSessionIsDiscardedAndTheNextCallWorks) {
    auto d = driver();
    // The call is destroyed at the end of this statement, which leaves its session in the pool.
    const auto before = backendPid(*call(d));
    // The restart ends every session on the server, the kept one included.
    server->restart();
    // The role statement meets the dead session before the call runs
    // anything, so the call gets a new session.
    std::int64_t after = 0;
    EXPECT_NO_THROW(after = backendPid(*call(d)));
    // A different backend pid proves a new session was opened.
    EXPECT_NE(after, before);

    // A connection without the role statement (the "data_base" one) meets
    // it in its first statement: that call fails plainly, the next works.
    const auto plain = [&] {
        // The same login as call() but without afterConnect, so the first statement sent on a kept
        // session is the query itself.
        auto c = std::make_unique<Connection>(d);
        c->setDatabase("postgres");
        c->setUserName("app");
        c->setPassword(appPassword);
        return c;
    };
    // Leaves a plain session in the pool for the restart to break.
    plain()->query(AdHocSql("SELECT 1"));
    server->restart();
    try {
        plain()->query(AdHocSql("SELECT 1"));
        FAIL() << "a statement ran on a session of the old server";
    } catch (const ConnectionLost& e) {
        expectMessage(e, "Connection to the database lost");
    }
    // The failed call's session was dropped, so this call logs on anew.
    EXPECT_NO_THROW(plain()->query(AdHocSql("SELECT 1")));
}

TEST_F(DatabaseServerTest, ASessionKilledUnderAStatementFailsThatCallOnly) {
    auto d = driver();
    auto victim = call(d);
    const auto pid = backendPid(*victim);
    // Runs a 20 s statement on another thread that shares victim by reference; running.get() below
    // waits for it.
    auto running = std::async(std::launch::async, [&] { victim->query(AdHocSql("SELECT pg_sleep(20)")); });
    // Waits until the server shows that backend running the sleep, so the kill lands during the
    // statement and not before it.
    ASSERT_TRUE(holdsWithin("EXISTS (SELECT 1 FROM pg_stat_activity WHERE pid = " + std::to_string(pid) +
                            " AND query LIKE '%pg_sleep(20)%')",
                            10s));
    server->psql("SELECT pg_terminate_backend(" + std::to_string(pid) + ")");
    try {
        running.get();
        FAIL() << "the killed statement returned rows";
    } catch (const ConnectionLost& e) {
        expectMessage(e, "Connection to the database lost");
        // A killed session must be reported as a lost connection, not as a timeout.
        EXPECT_EQ(dynamic_cast<const DatabaseTimeout*>(&e), nullptr);
    }
    // The connection itself records that it is no longer connected.
    EXPECT_FALSE(victim->connected());
    // The next call does not get the dead session back from the pool.
    EXPECT_NE(backendPid(*call(d)), pid);
}

TEST_F(DatabaseServerTest, AWrongPasswordPassesTheDriversMessageOn) {
    try {
        call(driver(), "app", "not-the-password")->query(AdHocSql("SELECT 1"));
        FAIL() << "logged on with a wrong password";
    } catch (const DatabaseError& e) {
        expectMessage(e, "password authentication failed for user \"app\"");
        // The password that was tried must not appear in the error text.
        EXPECT_EQ(std::string(e.what()).find("not-the-password"), std::string::npos) << e.what();
        // A refused password is its own failure, not a lost connection.
        EXPECT_EQ(dynamic_cast<const ConnectionLost*>(&e), nullptr);
    }
}

TEST_F(DatabaseServerTest, SessionsAreKeptPerLoginAndTheRoleIsEnabledAtEveryUse) {
    auto d = driver();
    std::int64_t first = 0;
    {
        auto c = call(d);
        first = backendPid(*c);
        c->execute(AdHocSql("RESET ROLE"));  // whatever a call leaves behind
    }
    auto again = call(d);
    // The same pid: the pool returned the same session for the same login.
    EXPECT_EQ(backendPid(*again), first);
    const auto user = again->query(AdHocSql("SELECT current_user AS u")).rows;
    // The role is back although the last call reset it, because afterConnect runs again when the
    // session is reused.
    EXPECT_EQ(std::get<std::string>(user.at(0).at(0)), "vorteq_user");
    auto other = call(d, "outro", "outro-secret");
    // Another login gets another session.
    EXPECT_NE(backendPid(*other), first);
    // The entry for the default driver's name, the database and the app login has one open session
    // across both calls as app.
    EXPECT_EQ(pool.openCount(pool.login("pg30", "postgres", "app", appPassword)), 1);
}

TEST_F(DatabaseServerTest, LargeValuesArriveWhole) {
    auto c = call(driver());
    // 20 MiB of bytes that include zeros, so a transfer cut short, or stopped at a zero byte,
    // would show.
    std::string bytes(20 * 1024 * 1024, '\0');
    // The value changes from byte to byte, so a piece delivered out of place changes the content.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) % 251);
    std::string text;
    while (text.size() < 1024 * 1024) text += "linha çã € " + std::to_string(text.size()) + "\n";
    // The text is at least 1 MiB with multi-byte UTF-8 characters; both values are sent as bound
    // parameters.
    c->execute(AdHocSql("INSERT INTO item (id, nome, dados) VALUES (10, :NOME, :DADOS)"),
               {{"NOME", text}, {"DADOS", Binary{bytes}}});
    const auto rows = c->query(AdHocSql("SELECT dados, nome FROM item WHERE id = 10")).rows;
    ASSERT_EQ(rows.size(), 1u);
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure prints the size and not megabytes of data.
    EXPECT_TRUE(std::get<Binary>(rows[0][0]).bytes == bytes) << std::get<Binary>(rows[0][0]).bytes.size();
    EXPECT_TRUE(std::get<std::string>(rows[0][1]) == text) << std::get<std::string>(rows[0][1]).size();
    // Removes row 10 so the shared table keeps only its seeded rows for later tests.
    c->execute(AdHocSql("DELETE FROM item WHERE id = 10"));
}

// As the log's call binds them: long texts (past a VARCHAR2, past 32 KB, a
// megabyte) sent as long data, with short texts between and after them.
TEST_F(DatabaseServerTest, LongTextsAndTheShortOnesAfterThemArriveWhole) {
    auto c = call(driver());
    // Builds a text of exactly `bytes` bytes from three-byte pieces ("ã" is two bytes, plus one
    // digit) and pads with 'a'. For 4002, 1334 pieces fill it exactly; for 40960, 13653 pieces
    // give 40959 bytes and one 'a' is added.
    const auto texto = [](std::size_t bytes) {
        std::string t;
        while (t.size() + 3 <= bytes) t += "ã" + std::to_string(t.size() % 7);  // a piece out of place shows
        // Padding with 'a' makes the length exact and never splits a multi-byte character, since
        // only whole pieces were added.
        t.resize(bytes, 'a');
        return t;
    };
    // The loop below pairs the i-th parameter with the i-th column read, so this order must match
    // the column order of the SELECT.
    const NamedParams valores{{"CHAVE", std::string("PEC 77")},
                              {"ENVIO", texto(1024 * 1024)},
                              {"SITUACAO", std::string("Executada")},
                              {"RETORNO", texto(40 * 1024)},
                              {"MENSAGEM", texto(4002)}};
    c->execute(AdHocSql("INSERT INTO troca (id, chave, envio, situacao, retorno, mensagem) "
                        "VALUES (1, :CHAVE, :ENVIO, :SITUACAO, :RETORNO, :MENSAGEM)"),
               valores);
    const auto rows = c->query(AdHocSql("SELECT chave, envio, situacao, retorno, mensagem FROM troca WHERE id = 1")).rows;
    ASSERT_EQ(rows.size(), 1u);
    for (std::size_t i = 0; i < valores.size(); ++i) {
        const auto& lido = std::get<std::string>(rows[0][i]);
        EXPECT_TRUE(lido == std::get<std::string>(valores[i].second)) << valores[i].first << ": " << lido.size();
    }
}

TEST_F(DatabaseServerTest, NullsDecimalsDateTimesAndUtf8RoundTrip) {
    auto c = call(driver());
    const std::string utf8 = "Ação, pão e café: € 日本 ü";
    c->execute(AdHocSql("INSERT INTO item (id, nome, valor, quando, inteiro, real) "
                        "VALUES (20, :NOME, :VALOR, :QUANDO, :INTEIRO, :REAL)"),
               {{"NOME", utf8},
                {"VALOR", Decimal{"12345678901234.123456"}},
                {"QUANDO", DateTime{2026, 2, 28, 23, 59, 58, 125}},
                {"INTEIRO", std::int64_t{-9876543210}},
                {"REAL", 0.1}});
    // A row with only its id, so every other column reads back NULL.
    c->execute(AdHocSql("INSERT INTO item (id) VALUES (21)"));
    const auto result =
        c->query(AdHocSql("SELECT nome, valor, quando, inteiro, real, dados FROM item WHERE id IN (20, 21) ORDER BY id"));
    ASSERT_EQ(result.rows.size(), 2u);
    const auto& row = result.rows[0];
    EXPECT_EQ(std::get<std::string>(row[0]), utf8);
    EXPECT_EQ(std::get<Decimal>(row[1]).digits, "12345678901234.123456");
    EXPECT_EQ(std::get<DateTime>(row[2]), (DateTime{2026, 2, 28, 23, 59, 58, 125}));
    EXPECT_EQ(std::get<std::int64_t>(row[3]), -9876543210);
    // Exact equality on a double: 0.1 must come back with the same bits through double precision.
    EXPECT_EQ(std::get<double>(row[4]), 0.1);
    // Every selected column of row 21 is NULL, including dados, which row 20 also left unset.
    for (const auto& value : result.rows[1]) EXPECT_TRUE(std::holds_alternative<std::monostate>(value));
    // Removes both rows so later tests see only the seeded data.
    c->execute(AdHocSql("DELETE FROM item WHERE id IN (20, 21)"));
}

TEST_F(DatabaseServerTest, TheSettingsOfConfigIniReachTheServer) {
    // A config file for the test's scope: the engine and ODBC options of the running server, a 3 s
    // login limit and a 1 s query limit.
    const molvanta::test::ScopedConfigFile ini(
        "[Database]\nEngine=odbc\nOdbcDriver=PostgreSQL Unicode\nOdbcDatabaseKey=Database\nOdbcOptions=" +
        server->odbcOptions() + "\nLoginTimeout=3\nQueryTimeout=1\n");

    // No driver is given, so the connection takes its engine and limits from that file.
    Connection c;  // the configured driver
    c.setDatabase("postgres");
    c.setUserName("app");
    c.setPassword(appPassword);
    EXPECT_EQ(std::get<std::string>(c.query(AdHocSql("SELECT 'ok' AS r")).rows.at(0).at(0)), "ok");
    try {
        c.query(AdHocSql("SELECT pg_sleep(5)"));
        FAIL() << "QueryTimeout=1 let a 5 s statement finish";
    } catch (const DatabaseTimeout& e) {
        // The message carries the configured limit, which shows QueryTimeout=1 was the one
        // applied.
        expectMessage(e, "within 1 s");
    }
}

// The sign-in guard between callers and the server's logons.
class SignInGuardOnServer : public DatabaseServerTest {
protected:
    void SetUp() override {
        DatabaseServerTest::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that function, so the skip is checked
        // here before the file and driver are built.
        if (IsSkipped()) return;
        // Lock 3 s, 5 attempts, an account budget of 4 and 20 attempts per address, in force for
        // this test's scope.
        ini.emplace("[Server]\nSignInLockSeconds=3\nSignInAttempts=5\nSignInAccountBudget=4\nSignInAddressAttempts=20\n");
        d = driver();
    }
    // A role of the test's own, and the plant's job that logs on with it first.
    static void createAccount(const std::string& role) {
        // Each role's password is its name plus "-secret", which signIn callers and
        // expectAccountOpen rely on.
        server->psql("CREATE ROLE " + role + " LOGIN PASSWORD '" + role + "-secret'; GRANT vorteq_user TO " + role +
                     ";");
    }
    // One call from `address`: "ok", "refused" (by the server) or "held" (by the guard).
    std::string signIn(const std::string& address, const std::string& user, const std::string& password) {
        // Sets the caller address the guard sees, for the length of this call only.
        const CallContextScope caller({.address = address});
        try {
            call(d, user, password)->query(AdHocSql("SELECT 1 AS one"));
            return "ok";
        } catch (const LogonRefused&) {
            return "refused";
        } catch (const RetryLater& e) {
            // The guard's message must not carry the password that was tried.
            EXPECT_EQ(std::string(e.what()).find(password), std::string::npos) << e.what();
            return "held";
        }
    }
    // The refusals of `role` in the server's log.
    static int failedAuthentications(const std::string& role) {
        std::ifstream log(server->logFile());
        int count = 0;
        for (std::string line; std::getline(log, line);) {
            // Counts only this role's refusals, so other tests' roles in the same log do not mix
            // in.
            if (line.find("password authentication failed for user \"" + role + "\"") != std::string::npos) ++count;
        }
        return count;
    }
    // What every sequence must leave: no more refusals than the budget, and
    // the right password working from an address that took no part.
    void expectAccountOpen(const std::string& role, int before) {
        EXPECT_LE(failedAuthentications(role) - before, 4);
        EXPECT_EQ(signIn("127.0.0.99", role, role + "-secret"), "ok");
    }

    std::optional<molvanta::test::ScopedConfigFile> ini;
    std::shared_ptr<Driver> d;
};

TEST_F(SignInGuardOnServer, AJobWithAnOldPasswordReachesTheServerOnce) {
    createAccount("job");
    const int before = failedAuthentications("job");
    const auto started = Clock::now();
    // The first wrong try reaches the server.
    EXPECT_EQ(signIn("127.0.0.2", "job", "old-password"), "refused");
    // The same pair from the same address is then held, 99 times.
    for (int i = 0; i < 99; ++i) EXPECT_EQ(signIn("127.0.0.2", "job", "old-password"), "held");
    for (int i = 1; i <= 100; ++i) EXPECT_EQ(signIn("127.0.0." + std::to_string(i), "job", "old-password"), "held");
    // Everything must finish within the 3 s lock, or holds could have run out during the loops.
    ASSERT_LT(Clock::now() - started, 3s) << "the calls took longer than the lock";
    // One server refusal for 200 attempts.
    EXPECT_EQ(failedAuthentications("job") - before, 1);
    // The right password is not held back by the refused pair.
    EXPECT_EQ(signIn("127.0.0.2", "job", "job-secret"), "ok");
}

TEST_F(SignInGuardOnServer, AParallelBurstFromOneAddress) {
    createAccount("burst");
    // One working logon first, so the right password is known.
    ASSERT_EQ(signIn("127.0.0.50", "burst", "burst-secret"), "ok");
    const int before = failedAuthentications("burst");
    std::vector<std::future<std::string>> calls;
    // Twelve different guesses at once from one address.
    for (int i = 0; i < 12; ++i)
        calls.push_back(std::async(std::launch::async, [&, i] { return signIn("127.0.0.2", "burst", "guess" + std::to_string(i)); }));
    int refused = 0;
    for (auto& c : calls) refused += c.get() == "refused";
    // At least one guess must reach the server; the upper bound is checked in expectAccountOpen
    // through the log.
    EXPECT_GE(refused, 1);
    expectAccountOpen("burst", before);
}

TEST_F(SignInGuardOnServer, ManyAddressesWithDifferentWrongPasswords) {
    createAccount("spread");
    ASSERT_EQ(signIn("127.0.0.50", "spread", "spread-secret"), "ok");
    const int before = failedAuthentications("spread");
    // Six addresses with five guesses each, 30 different wrong passwords in all.
    for (int a = 1; a <= 6; ++a)
        for (int p = 0; p < 5; ++p) signIn("127.0.1." + std::to_string(a), "spread", "guess" + std::to_string(a * 10 + p));
    // Exactly the account's budget of 4 reached the server, whatever the address.
    EXPECT_EQ(failedAuthentications("spread") - before, 4);
    // A seventh address is held as well: the account is held, not just the addresses that guessed.
    EXPECT_EQ(signIn("127.0.1.7", "spread", "another-guess"), "held");
    expectAccountOpen("spread", before);
}

TEST_F(SignInGuardOnServer, TheHeldAccountSpeltOtherwise) {
    createAccount("spelt");
    ASSERT_EQ(signIn("127.0.0.50", "spelt", "spelt-secret"), "ok");
    const int before = failedAuthentications("spelt");
    // Four refusals use up the budget of 4.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(signIn("127.0.0.3", "spelt", "guess" + std::to_string(p)), "refused");
    // "SPELT" is the account Oracle would log on to; the blanks make names it could not take.
    EXPECT_EQ(signIn("127.0.0.3", "\"SPELT\"", "guess-quoted"), "held");
    // The upper-case name is the same account, so it is held too.
    EXPECT_EQ(signIn("127.0.0.3", "SPELT", "guess-upper"), "held");
    // Names with a blank are not account names; they are answered as a wrong password is, without
    // reaching the server.
    EXPECT_EQ(signIn("127.0.0.3", " SPELT", "guess-leading"), "refused");
    EXPECT_EQ(signIn("127.0.0.3", "SPELT ", "guess-trailing"), "refused");
    expectAccountOpen("spelt", before);
}

TEST_F(SignInGuardOnServer, RefusalsThatArriveAfterTheLoginTimeoutStillCount) {
    createAccount("late");
    // The server answers a wrong password after 2.5 s: past the caller's 1 s, and past the 2 s the
    // driver alone would wait for a logon limited to 1 s.
    server->psql("ALTER SYSTEM SET shared_preload_libraries = 'auth_delay'");
    server->restart();
    server->psql("ALTER SYSTEM SET auth_delay.milliseconds = 2500; SELECT pg_reload_conf();");
    // Resets the delay however the test ends; the preload setting stays.
    struct NoDelay {
        ~NoDelay() { server->psql("ALTER SYSTEM RESET auth_delay.milliseconds; SELECT pg_reload_conf();"); }
    } noDelay;
    // A login limit of 1 s, so each wrong logon times out at the caller while the server is still
    // deciding.
    d = driver({1s, 30s});
    ASSERT_EQ(signIn("127.0.0.50", "late", "late-secret"), "ok");
    const int before = failedAuthentications("late");
    // signIn catches neither DatabaseTimeout nor anything but LogonRefused and RetryLater, so the
    // timeout reaches the test.
    for (int i = 0; i < 4; ++i) EXPECT_THROW(signIn("127.0.0.6", "late", "guess" + std::to_string(i)), DatabaseTimeout);
    // Held once the four logons left running have their answers.
    EXPECT_EQ(signIn("127.0.0.7", "late", "guess-afterwards"), "held");
    // The four late refusals are all in the log, and no more.
    EXPECT_EQ(failedAuthentications("late") - before, 4);
    expectAccountOpen("late", before);
}

TEST_F(SignInGuardOnServer, AFloodOfMadeUpUsersThenTheHeldAccount) {
    createAccount("flooded");
    ASSERT_EQ(signIn("127.0.0.50", "flooded", "flooded-secret"), "ok");
    const int before = failedAuthentications("flooded");
    // Four refusals use up the account's budget.
    for (int p = 0; p < 4; ++p) EXPECT_EQ(signIn("127.0.0.4", "flooded", "guess" + std::to_string(p)), "refused");
    int reached = 0;
    // 10050 made-up users from one address; only those that reached the server come back refused.
    for (int i = 0; i < 10050; ++i) reached += signIn("127.0.0.5", "made_up_" + std::to_string(i), "x") == "refused";
    EXPECT_EQ(reached, 20);  // [Server] SignInAddressAttempts
    // The flood did not push out the account's hold.
    EXPECT_EQ(signIn("127.0.0.4", "flooded", "guess-after-the-flood"), "held");
    expectAccountOpen("flooded", before);
}

}  // namespace
}  // namespace molvanta::db::test
