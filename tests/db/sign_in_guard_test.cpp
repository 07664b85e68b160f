// The guard in front of database logons: refused pairs, locked addresses,
// what counts as a refusal.
#include "db/sign_in_guard.h"

#include "common/call_context.h"
#include "common/retry_later.h"
#include "db/connection.h"
#include "db/database_errors.h"

#include <gtest/gtest.h>

#include <optional>

namespace molvanta::db {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

class SignInGuardTest : public ::testing::Test {
protected:
    // The wait the guard asks for, or nothing when the logon may go ahead.
    std::optional<long> held(const std::string& address, const std::string& password,
                             const std::string& user = "SCOTT") {
        try {
            guard.check(address, "ERP", user, password, settings);
            return std::nullopt;
        } catch (const RetryLater& refusal) {
            lastMessage = refusal.what();
            return refusal.retryAfterSeconds();
        }
    }
    void refuse(const std::string& address, const std::string& password, const std::string& user = "SCOTT") {
        guard.refused(address, "ERP", user, password, settings);
    }

    Time now = Time{} + 1000h;
    SignInSettings settings{60s, 5};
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
    // Oracle user names ignore case: scott is SCOTT.
    refuse("10.0.0.1", "old");
    EXPECT_TRUE(held("10.0.0.1", "old", "scott"));
    // The DBA set that password after all: once it works, it is forgotten.
    now += 1h;
    guard.accepted("10.0.0.1", "ERP", "SCOTT", "old");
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
    EXPECT_EQ(held("10.0.0.2", "right"), std::nullopt);                 // another address
    EXPECT_EQ(held("10.0.0.1", "right", "OTHER"), std::nullopt);       // another user
    // Each further refusal after a lock locks again, for twice as long, up to 15 minutes.
    for (const long wait : {120, 240, 480, 900, 900}) {
        now += 15min;
        EXPECT_EQ(held("10.0.0.1", "right"), std::nullopt);
        refuse("10.0.0.1", "guess" + std::to_string(wait));
        EXPECT_EQ(held("10.0.0.1", "right"), wait);
    }
    // A logon that works ends it: four more refusals lock nothing.
    now += 15min;
    guard.accepted("10.0.0.1", "ERP", "SCOTT", "right");
    for (int i = 0; i < 4; ++i) refuse("10.0.0.1", "again" + std::to_string(i));
    EXPECT_EQ(held("10.0.0.1", "right"), std::nullopt);
    EXPECT_EQ(guard.failures(), 5u + 5u + 4u);
    EXPECT_GT(guard.refusals(), 5u);
}

TEST_F(SignInGuardTest, MemoryIsBoundedAndTheLeastRecentlyUsedGoesFirst) {
    for (int i = 0; i < 200; ++i) refuse("10.0.1." + std::to_string(i), "p" + std::to_string(i), "U" + std::to_string(i));
    EXPECT_LE(guard.entries(), 100u);
    EXPECT_EQ(held("10.0.1.0", "p0", "U0"), std::nullopt);  // the oldest is forgotten
    EXPECT_EQ(held("10.0.1.199", "p199", "U199"), 60);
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
    const auto before = driver->logons;
    EXPECT_THROW(logOn("GUARDED2", "wrong"), LogonRefused);
    for (int i = 0; i < 5; ++i) EXPECT_THROW(logOn("GUARDED2", "wrong"), RetryLater);
    EXPECT_EQ(driver->logons, before + 1);
    EXPECT_NO_THROW(logOn("GUARDED2", "right"));
}

}  // namespace
}  // namespace molvanta::db
