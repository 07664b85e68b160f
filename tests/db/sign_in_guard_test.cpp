// The guard in front of database logons: the account's budget, refused
// pairs, locked addresses, memory that cannot be flushed, what counts as a
// refusal.
#include "db/sign_in_guard.h"

#include "common/call_context.h"
#include "common/retry_later.h"
#include "db/account_name.h"
#include "db/connection.h"
#include "db/database_errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace molvanta::db {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;
using Attempt = std::shared_ptr<SignInGuard::Attempt>;

TEST(AccountName, NamesFoldAsOracleFoldsThemAndWhatOracleCannotTakeIsRefused) {
    struct Case {
        std::string user;
        std::optional<std::pair<std::string, std::string>> expected;  // account, logon
    };
    const std::string longest(128, 'A');
    const Case cases[] = {
        {"scott", {{"SCOTT", "\"SCOTT\""}}},
        {"Scott_1$#", {{"SCOTT_1$#", "\"SCOTT_1$#\""}}},
        {"\"SCOTT\"", {{"SCOTT", "\"SCOTT\""}}},
        {"\"scott\"", {{"scott", "\"scott\""}}},  // quoted: another account
        {"\"a b[c]\"", {{"a b[c]", "\"a b[c]\""}}},
        {"jobs[erp]", {{"JOBS", "\"JOBS\"[\"ERP\"]"}}},
        {"jobs[\"Erp\"]", {{"JOBS", "\"JOBS\"[\"Erp\"]"}}},
        {longest, {{longest, '"' + longest + '"'}}},
        {longest + "A", std::nullopt},
        {"", std::nullopt},
        {" SCOTT", std::nullopt},
        {"SCOTT ", std::nullopt},
        {"SC OTT", std::nullopt},
        {"1SCOTT", std::nullopt},
        {"SCOTT;", std::nullopt},
        {"\"\"", std::nullopt},
        {"\"SCOTT", std::nullopt},
        {"\"SCOTT\" ", std::nullopt},
        {"jobs[erp", std::nullopt},
        {"jobs[]", std::nullopt},
        {"jobs[erp]x", std::nullopt},
        {"s\xC3\xA9", std::nullopt},
        {std::string("\"a\0b\"", 5), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto name = accountName(c.user);
        ASSERT_EQ(name.has_value(), c.expected.has_value()) << c.user;
        if (name) {
            EXPECT_EQ(name->account, c.expected->first) << c.user;
            EXPECT_EQ(name->logon, c.expected->second) << c.user;
        }
    }
}

class SignInGuardTest : public ::testing::Test {
protected:
    // The attempt, or the wait the guard asks for.
    std::variant<Attempt, long> begin(const std::string& address, const std::string& password,
                                      const std::string& user = "SCOTT") {
        try {
            return guard.begin(address, "ERP", user, password, settings);
        } catch (const RetryLater& refusal) {
            lastMessage = refusal.what();
            return refusal.retryAfterSeconds();
        }
    }
    // The wait the guard asks for, or nothing when the logon may go ahead
    // (it goes nowhere: its unit comes back).
    std::optional<long> held(const std::string& address, const std::string& password,
                             const std::string& user = "SCOTT") {
        auto outcome = begin(address, password, user);
        if (auto* wait = std::get_if<long>(&outcome)) return *wait;
        return std::nullopt;
    }
    void refuse(const std::string& address, const std::string& password, const std::string& user = "SCOTT") {
        auto outcome = begin(address, password, user);
        ASSERT_TRUE(std::holds_alternative<Attempt>(outcome)) << user << " from " << address << ": " << lastMessage;
        std::get<Attempt>(outcome)->refused();
    }
    void accept(const std::string& address, const std::string& password, const std::string& user = "SCOTT") {
        auto outcome = begin(address, password, user);
        ASSERT_TRUE(std::holds_alternative<Attempt>(outcome)) << user << " from " << address << ": " << lastMessage;
        std::get<Attempt>(outcome)->accepted();
    }

    Time now = Time{} + 1000h;
    // Budget and address limits high unless a test is about them.
    SignInSettings settings{60s, 5, 1000, 1000};
    SignInGuard guard{[this] { return now; }, 50};
    std::string lastMessage;
};

TEST_F(SignInGuardTest, ARefusedPasswordIsHeldBackFromEveryAddressForLongerEachTime) {
    EXPECT_EQ(held("10.0.0.1", "old"), std::nullopt);
    const long waits[] = {60, 120, 240, 480, 960, 1920, 3600, 3600};
    for (const long wait : waits) {
        refuse("10.0.0.1", "old");
        EXPECT_EQ(held("10.0.0.1", "old"), wait);
        EXPECT_EQ(held("10.0.0.2", "old"), wait);
        EXPECT_EQ(held("10.0.0.3", "OLD"), std::nullopt);  // another password is another pair
        now += std::chrono::seconds(wait) - 1s;
        EXPECT_EQ(held("10.0.0.1", "old"), 1);
        now += 1s;
        EXPECT_EQ(held("10.0.0.1", "old"), std::nullopt);
    }
    EXPECT_NE(lastMessage.find("SCOTT"), std::string::npos) << lastMessage;
    EXPECT_EQ(lastMessage.find("OLD"), std::string::npos) << lastMessage;
    // Oracle folds unquoted names: scott and "SCOTT" are SCOTT; "scott" is not.
    refuse("10.0.0.1", "old");
    EXPECT_TRUE(held("10.0.0.1", "old", "scott"));
    EXPECT_TRUE(held("10.0.0.1", "old", "\"SCOTT\""));
    EXPECT_EQ(held("10.0.0.1", "old", "\"scott\""), std::nullopt);
    // The DBA set that password after all: once it works, it is forgotten.
    now += 1h;
    accept("10.0.0.1", "old");
    refuse("10.0.0.1", "old");
    EXPECT_EQ(held("10.0.0.1", "old"), 60);
}

TEST_F(SignInGuardTest, AnAddressThatKeepsFailingIsLockedForThatUser) {
    for (int i = 1; i <= 4; ++i) {
        refuse("10.0.0.1", "guess" + std::to_string(i));
        EXPECT_EQ(held("10.0.0.1", "guess-next"), std::nullopt) << i;
    }
    refuse("10.0.0.1", "guess5");
    EXPECT_EQ(held("10.0.0.1", "right"), 60);
    EXPECT_NE(lastMessage.find("SCOTT"), std::string::npos) << lastMessage;
    EXPECT_EQ(held("10.0.0.2", "right"), std::nullopt);            // another address
    EXPECT_EQ(held("10.0.0.1", "right", "OTHER"), std::nullopt);  // another user
    // Each further refusal after a lock locks again, for twice as long, up to 15 minutes.
    for (const long wait : {120, 240, 480, 900, 900}) {
        now += 15min;
        EXPECT_EQ(held("10.0.0.1", "right"), std::nullopt);
        refuse("10.0.0.1", "guess" + std::to_string(wait));
        EXPECT_EQ(held("10.0.0.1", "right"), wait);
    }
    // A logon that works ends it: four more refusals lock nothing.
    now += 15min;
    accept("10.0.0.1", "right");
    for (int i = 0; i < 4; ++i) refuse("10.0.0.1", "again" + std::to_string(i));
    EXPECT_EQ(held("10.0.0.1", "right"), std::nullopt);
    EXPECT_EQ(guard.databaseRefusals(), 5u + 5u + 4u);
    EXPECT_GT(guard.logonsHeldBack(), 5u);
}

TEST_F(SignInGuardTest, AnAccountTakesItsBudgetFromEveryAddressAndKnownPasswordsStillPass) {
    settings.accountBudget = 4;
    accept("10.0.0.9", "right");  // the plant's job
    for (int i = 0; i < 4; ++i) refuse("10.0.1." + std::to_string(i), "guess" + std::to_string(i));
    // Held for every unknown password from everywhere, and it does not end with time.
    now += 24h;
    EXPECT_EQ(held("10.0.2.1", "fresh"), 60);
    EXPECT_NE(lastMessage.find("held back"), std::string::npos) << lastMessage;
    EXPECT_EQ(held("10.0.2.1", "fresh", "Scott"), 60);
    EXPECT_EQ(held("10.0.2.1", "fresh", "OTHER"), std::nullopt);
    ASSERT_EQ(guard.holds().size(), 1u);
    const auto hold = guard.holds().front();
    EXPECT_EQ(hold.kind, SignInGuard::Hold::Kind::Account);
    EXPECT_EQ(hold.name, "ERP/SCOTT");
    EXPECT_EQ(hold.refusals, 4);
    EXPECT_EQ(hold.lastAddress, "10.0.1.3");
    EXPECT_EQ(guard.heldAccounts(), 1u);
    // The job's password still works, from an address that took no part, and ends the hold.
    accept("10.0.3.1", "right");
    EXPECT_EQ(guard.heldAccounts(), 0u);
    EXPECT_EQ(held("10.0.2.1", "fresh"), std::nullopt);

    // An operator's release gives another budget.
    for (int i = 0; i < 4; ++i) refuse("10.0.4." + std::to_string(i), "again" + std::to_string(i));
    EXPECT_TRUE(held("10.0.2.1", "fresh"));
    EXPECT_FALSE(guard.release(SignInGuard::Hold::Kind::Account, "ERP/OTHER"));
    EXPECT_TRUE(guard.release(SignInGuard::Hold::Kind::Account, "ERP/SCOTT"));
    EXPECT_EQ(held("10.0.2.1", "fresh"), std::nullopt);
    EXPECT_EQ(guard.budgetSpent(), 8u);
}

TEST_F(SignInGuardTest, LogonsInFlightTakeTheirUnitAndUndecidedOnesGiveItBack) {
    settings.accountBudget = 3;
    settings.unitWait = 0ms;
    std::vector<Attempt> inFlight;
    for (int i = 0; i < 3; ++i) inFlight.push_back(std::get<Attempt>(begin("10.0.0." + std::to_string(i), "p")));
    EXPECT_EQ(held("10.0.0.9", "q"), 1);  // the budget is taken, though nothing was refused yet
    inFlight.pop_back();                  // a time-out or a server that was down: no decision
    auto fourth = std::get<Attempt>(begin("10.0.0.9", "q"));
    // A refusal that arrives late still counts, once.
    inFlight[0]->refused();
    inFlight[0]->refused();
    inFlight[0].reset();
    EXPECT_TRUE(std::holds_alternative<long>(begin("10.0.0.8", "r")));
    inFlight[1]->refused();
    fourth->refused();
    inFlight.clear();
    fourth.reset();
    EXPECT_EQ(held("10.0.0.8", "r"), 60);
    EXPECT_EQ(guard.databaseRefusals(), 3u);
}

// After a restart the plant's jobs arrive together with a password this
// instance has not yet seen work: the ones past the budget wait, and pass
// once the first logon proves it.
TEST_F(SignInGuardTest, ABurstOfOnePasswordWaitsForTheFirstLogonInsteadOfBeingTurnedAway) {
    settings.accountBudget = 1;
    auto first = std::get<Attempt>(begin("10.0.0.1", "right"));
    auto second = std::async(std::launch::async, [&] { return begin("10.0.0.2", "right"); });
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    first->accepted();
    EXPECT_TRUE(std::holds_alternative<Attempt>(second.get()));
}

TEST_F(SignInGuardTest, APasswordThatStopsWorkingIsNoLongerKnown) {
    settings.accountBudget = 2;
    accept("10.0.0.1", "right");
    refuse("10.0.0.2", "guess1");
    refuse("10.0.0.2", "guess2");
    EXPECT_EQ(held("10.0.0.1", "right"), std::nullopt);
    // The DBA changed it: the job's next refusal makes it unknown too.
    refuse("10.0.0.1", "right");
    EXPECT_TRUE(held("10.0.0.3", "right"));
    now += 2h;
    EXPECT_TRUE(held("10.0.0.3", "right"));
}

TEST_F(SignInGuardTest, AnAddressTakesItsHourlyShareWhateverTheUsersAndIPv6CountsByItsSlash64) {
    settings.addressAttempts = 3;
    accept("10.0.0.1", "known", "JOB");
    for (int i = 0; i < 3; ++i) refuse("10.0.0.1", "p", "MADE_UP" + std::to_string(i));
    EXPECT_EQ(held("10.0.0.1", "p", "ANYONE"), 3600);
    EXPECT_EQ(held("10.0.0.1", "known", "JOB"), std::nullopt);  // a password that has worked here
    EXPECT_EQ(held("10.0.0.2", "p", "ANYONE"), std::nullopt);
    now += 59min;
    EXPECT_EQ(held("10.0.0.1", "p", "ANYONE"), 60);
    now += 1min;
    EXPECT_EQ(held("10.0.0.1", "p", "ANYONE"), std::nullopt);

    for (int i = 0; i < 3; ++i) refuse("2001:db8:1:2::" + std::to_string(i + 1), "p", "V6USER" + std::to_string(i));
    EXPECT_TRUE(held("2001:db8:1:2:ffff::9", "p", "ANYONE"));
    EXPECT_EQ(held("2001:db8:1:3::1", "p", "ANYONE"), std::nullopt);
    const auto holds = guard.holds();
    ASSERT_EQ(holds.size(), 1u);
    EXPECT_EQ(holds.front().name, "2001:db8:1:2::/64");
    EXPECT_TRUE(guard.release(SignInGuard::Hold::Kind::Address, "2001:db8:1:2::/64"));
    EXPECT_EQ(held("2001:db8:1:2:ffff::9", "p", "ANYONE"), std::nullopt);
}

// Logons under way hold their share of the address's hour, as they hold the
// account's budget: parallel guesses cannot all start before the first ends.
TEST_F(SignInGuardTest, AnAddressShareIsTakenBeforeTheLogonStarts) {
    settings.addressAttempts = 2;
    settings.unitWait = 0ms;
    accept("10.0.0.1", "known", "JOB");
    std::vector<Attempt> inFlight;
    for (const char* user : {"MADE_UP1", "MADE_UP2"}) inFlight.push_back(std::get<Attempt>(begin("10.0.0.1", "p", user)));
    EXPECT_EQ(held("10.0.0.1", "p", "MADE_UP3"), 1);            // nothing refused yet, the share is taken
    EXPECT_EQ(held("10.0.0.2", "p", "MADE_UP3"), std::nullopt);  // another address
    EXPECT_EQ(held("10.0.0.1", "known", "JOB"), std::nullopt);   // a password that has worked here
    inFlight.pop_back();                                         // no decision: the unit comes back
    auto third = std::get<Attempt>(begin("10.0.0.1", "p", "MADE_UP3"));
    inFlight[0]->refused();
    third->refused();
    EXPECT_EQ(held("10.0.0.1", "p", "MADE_UP4"), 3600);
    // The next hour gives a new share, also to the logons that begin in it.
    now += 1h;
    inFlight = {std::get<Attempt>(begin("10.0.0.1", "p", "MADE_UP5")), std::get<Attempt>(begin("10.0.0.1", "p", "MADE_UP6"))};
    EXPECT_EQ(held("10.0.0.1", "p", "MADE_UP7"), 1);
}

// Made-up names from one address, eight at a time, each logon taking a while
// at the database: no more of them reach it than the address's hourly share.
TEST_F(SignInGuardTest, AParallelBurstOfMadeUpNamesReachesTheDatabaseAtMostTheAddressShare) {
    settings.addressAttempts = 20;
    settings.unitWait = 10s;
    constexpr int parallel = 8, names = 10050;
    std::mutex mutex;
    std::condition_variable changed;
    int reached = 0, underWay = 0, mostUnderWay = 0;
    std::atomic<int> next{0};
    const auto caller = [&] {
        for (int i = next++; i < names; i = next++) {
            Attempt attempt;
            try {
                attempt = guard.begin("10.0.0.66", "ERP", "MADE_UP" + std::to_string(i), "p", settings);
            } catch (const RetryLater& refusal) {
                if (refusal.retryAfterSeconds() > 1) return;  // the address is held for the hour
                continue;
            }
            std::unique_lock lock(mutex);
            ++reached;
            mostUnderWay = std::max(mostUnderWay, ++underWay);
            changed.notify_all();
            // The database answers once the others are under way too.
            changed.wait_for(lock, 50ms, [&] { return underWay >= parallel; });
            --underWay;
            lock.unlock();
            attempt->refused();
        }
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < parallel; ++i) callers.emplace_back(caller);
    for (auto& t : callers) t.join();
    EXPECT_EQ(reached, 20);
    EXPECT_GT(mostUnderWay, 1);  // they did overlap
    EXPECT_EQ(guard.databaseRefusals(), 20u);
    EXPECT_EQ(held("10.0.0.66", "p", "ANYONE"), 3600);
}

TEST_F(SignInGuardTest, AFloodOfMadeUpEntriesPushesOutNothingThatHolds) {
    settings.accountBudget = 2;
    settings.addressAttempts = 2;
    accept("10.0.0.5", "right", "JOB");
    refuse("10.0.0.1", "g1");
    refuse("10.0.0.1", "g2");  // SCOTT and 10.0.0.1 are held
    // One a second from 1000 addresses: each pair is held a minute, nothing else.
    for (int i = 0; i < 1000; ++i) {
        now += 1s;
        refuse("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250), "p", "U" + std::to_string(i));
    }
    EXPECT_LE(guard.entriesKept(), 4u * 50u + 60u);
    EXPECT_TRUE(held("10.0.0.2", "g4"));                        // the held account
    EXPECT_TRUE(held("10.0.0.1", "p", "ANYONE"));               // the held address
    EXPECT_EQ(held("10.0.0.2", "right", "JOB"), std::nullopt);  // a known password
    EXPECT_EQ(held("10.1.0.0", "p", "U0"), std::nullopt);       // the oldest made-up entries are gone
}

// A fake database: "right" is the password, anything else is refused,
// unless the database is down.
class FakeDriver : public Driver {
public:
    std::unique_ptr<DriverConnection> connect(const std::string&, const std::string&, const std::string& password) override {
        ++logons;
        if (failure == "down") throw DatabaseError("ORA-12541: TNS:no listener");
        if (failure == "slow") throw DatabaseTimeout("Login timeout");
        if (password != "right") throw LogonRefused("ORA-01017: invalid username/password; logon denied");
        return std::make_unique<Session>();
    }
    struct Session : DriverConnection {
        ResultSet query(const std::string&, const NamedParams&) override { return {}; }
        long long execute(const std::string&, const NamedParams&) override { return 0; }
        void beginTransaction() override {}
        void commit() override {}
        void rollback() override {}
    };
    int logons = 0;
    std::string failure;
};

TEST(SignInGuardOnConnections, OnlyARefusalOfTheCredentialsCounts) {
    const auto driver = std::make_shared<FakeDriver>();
    const CallContextScope caller({.address = "192.0.2.10"});
    const auto logOn = [&](const std::string& user, const std::string& password, bool roleFails = false) {
        Connection c(driver);
        c.setDatabase("ERP");
        c.setUserName(user);
        c.setPassword(password);
        if (roleFails) c.afterConnect = [](Connection&) { throw DatabaseError("ORA-01924: role 'VORTEQ_USER' not granted"); };
        c.open();
    };
    // A database that is down or slow, or a missing role grant, locks nobody.
    for (const char* failure : {"down", "slow"}) {
        driver->failure = failure;
        for (int i = 0; i < 8; ++i) EXPECT_THROW(logOn("GUARDED1", "right"), DatabaseError);
    }
    driver->failure.clear();
    for (int i = 0; i < 8; ++i) EXPECT_THROW(logOn("GUARDED1", "right", true), DatabaseError);
    EXPECT_NO_THROW(logOn("GUARDED1", "right"));

    // A wrong password reaches the database once, then waits.
    auto before = driver->logons;
    EXPECT_THROW(logOn("GUARDED2", "wrong"), LogonRefused);
    for (int i = 0; i < 5; ++i) EXPECT_THROW(logOn("GUARDED2", "wrong"), RetryLater);
    EXPECT_EQ(driver->logons, before + 1);
    EXPECT_NO_THROW(logOn("GUARDED2", "right"));

    // Names Oracle could not take, and passwords too long to be one, never
    // reach it, and answer as a wrong password does.
    before = driver->logons;
    for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
             {" GUARDED3", "right"}, {"GUARDED3 ", "right"}, {"", "right"}, {std::string(129, 'G'), "right"},
             {"GUARDED3", std::string(1025, 'p')}}) {
        try {
            logOn(user, password);
            ADD_FAILURE() << "[" << user << "] was let through";
        } catch (const LogonRefused& e) {
            EXPECT_STREQ(e.what(), "ORA-01017: invalid username/password; logon denied");
        }
    }
    EXPECT_EQ(driver->logons, before);
}

}  // namespace
}  // namespace molvanta::db
