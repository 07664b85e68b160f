// The check against a real networked database (PostgreSQL through
// psqlODBC) that stops answering: the logon fails by name, within the
// configured time limit, instead of hanging.
#include "host/check/check.h"

#include "common/settings.h"
#include "sandbox/postgres_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>

namespace molvanta::host::check {
namespace {

using sandbox::PostgresServer;
using testing::HasSubstr;

TEST(CheckDatabaseServer, APausedServerFailsTheLogonByNameWithinTheLoginTimeout) {
    if (const auto reason = PostgresServer::unavailableReason(); !reason.empty()) GTEST_SKIP() << reason;
    PostgresServer server;
    server.psql("CREATE ROLE jobs LOGIN PASSWORD 'jobs-secret-9';");
    const auto ini = std::filesystem::temp_directory_path() / ("molvanta-check-pg-" + std::to_string(getpid()) + ".ini");
    std::ofstream(ini) << "[Server]\nDatabase=postgres\n[Database]\nEngine=odbc\nOdbcDriver=PostgreSQL Unicode\n"
                       << "OdbcDatabaseKey=Database\nOdbcOptions=" << server.odbcOptions()
                       << "\nLoginTimeout=3\nQueryTimeout=2\n";
    setConfigFile(ini);

    {
        Report answering;
        checkDatabase(answering, "jobs", "jobs-secret-9");
        ASSERT_FALSE(answering.results().empty());
        EXPECT_TRUE(answering.results().front().ok) << textReport(answering);
        EXPECT_EQ(answering.results().front().subject, "database logon jobs@postgres");
    }

    server.pause();
    Report report;
    const auto start = std::chrono::steady_clock::now();
    checkDatabase(report, "jobs", "jobs-secret-9");
    const auto took = std::chrono::steady_clock::now() - start;
    server.resume();
    std::filesystem::remove(ini);

    EXPECT_LT(took, std::chrono::seconds(15));
    ASSERT_EQ(report.results().size(), 1u) << textReport(report);
    const auto& logon = report.results().front();
    EXPECT_FALSE(logon.ok);
    EXPECT_EQ(logon.subject, "database logon jobs@postgres");
    EXPECT_THAT(logon.detail, HasSubstr("LoginTimeout"));
    EXPECT_THAT(logon.fix, HasSubstr("no answer within [Database] LoginTimeout (3 s)"));
}

}  // namespace
}  // namespace molvanta::host::check
