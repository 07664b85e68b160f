// The check against a real networked database (PostgreSQL through
// psqlODBC) that stops answering or is stopped: the logon fails by name,
// within the configured time limit, instead of hanging.
#include "host/check/check.h"

#include "sandbox/postgres_server.h"
#include "tests/common/scoped_config_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>

namespace molvanta::host::check {
namespace {

using sandbox::PostgresServer;
using testing::HasSubstr;

// Runs the database checks, with the time they took.
std::chrono::steady_clock::duration checkTimed(Report& report) {
    const auto start = std::chrono::steady_clock::now();
    checkDatabase(report, "jobs", "jobs-secret-9");
    return std::chrono::steady_clock::now() - start;
}

TEST(CheckDatabaseServer, APausedOrStoppedServerFailsTheLogonByNameWithinTheLoginTimeout) {
    if (const auto reason = PostgresServer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    std::optional<PostgresServer> server(std::in_place);
    server->psql("CREATE ROLE jobs LOGIN PASSWORD 'jobs-secret-9';");
    const molvanta::test::ScopedConfigFile ini("[Server]\nDatabase=postgres\n[Database]\nEngine=odbc\nOdbcDriver=PostgreSQL Unicode\n"
                                     "OdbcDatabaseKey=Database\nOdbcOptions=" + server->odbcOptions() +
                                     "\nLoginTimeout=3\nQueryTimeout=2\n");
    const std::string subject = "database logon jobs@postgres";

    Report answering;
    checkTimed(answering);
    ASSERT_FALSE(answering.results().empty());
    EXPECT_TRUE(answering.results().front().ok) << textReport(answering);
    EXPECT_EQ(answering.results().front().subject, subject);

    // Only the logon is reported, failed, within the limit, with its fix.
    const auto expectLogonFailed = [&](const char* detail, const char* fix) {
        Report report;
        EXPECT_LT(checkTimed(report), std::chrono::seconds(15));
        ASSERT_EQ(report.results().size(), 1u) << textReport(report);
        const auto& logon = report.results().front();
        EXPECT_FALSE(logon.ok);
        EXPECT_EQ(logon.subject, subject);
        EXPECT_THAT(logon.detail, HasSubstr(detail));
        EXPECT_THAT(logon.fix, HasSubstr(fix));
    };
    server->pause();
    expectLogonFailed("LoginTimeout", "no answer within [Database] LoginTimeout (3 s)");
    server->resume();
    server.reset();  // its port now refuses connections
    expectLogonFailed("refused", "nothing listens at the database's address");
}

}  // namespace
}  // namespace molvanta::host::check
