// What a call pays for its database session on a networked server: a logon
// (scram-sha-256), the role statement and one query with a new connection
// per call, against the same with a kept session. PostgreSQL through
// psqlODBC on loopback; prints figures, asserts nothing.
#include "db/connection.h"
#include "db/connection_pool.h"
#include "db/odbc_driver.h"
#include "sandbox/postgres_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

using namespace molvanta;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 10;

// One call's database work, as the server classes do it.
void oneCall(const std::shared_ptr<db::Driver>& driver, std::int64_t id) {
    db::Connection c(driver);
    c.setDatabase("postgres");
    c.setUserName("app");
    c.setPassword("app-bench-secret");
    c.afterConnect = [](db::Connection& self) { self.execute(db::AdHocSql("SET ROLE vorteq_user")); };
    const auto rows = c.query(db::AdHocSql("SELECT nome FROM item WHERE id = :ID"), {{"ID", id}}).rows;
    if (rows.size() != 1) throw std::runtime_error("the row was not found");
}

struct Run {
    std::vector<double> ms;
    double seconds = 0;
};

void measure(const std::shared_ptr<db::Driver>& driver, int calls, Run& run) {
    for (int i = 0; i < calls; ++i) {
        const auto started = Clock::now();
        oneCall(driver, 1 + i % 100);
        const std::chrono::duration<double> took = Clock::now() - started;
        run.ms.push_back(took.count() * 1000);
        run.seconds += took.count();
    }
}

void report(const char* name, Run run) {
    std::sort(run.ms.begin(), run.ms.end());
    std::printf("%-26s %6zu calls  %9.1f calls/s  median %7.3f ms  p99 %7.3f ms\n", name, run.ms.size(),
                static_cast<double>(run.ms.size()) / run.seconds, run.ms[run.ms.size() / 2],
                run.ms[std::min(run.ms.size() - 1, run.ms.size() * 99 / 100)]);
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto reason = sandbox::PostgresServer::unavailableReason(); !reason.empty()) {
        std::cerr << "odbc_bench: " << reason << "\n";
        return 1;
    }
    const int pooledCalls = argc > 1 ? std::max(rounds, std::atoi(argv[1])) : 5000;
    const int perCallCalls = std::max(rounds, pooledCalls / 20);
    sandbox::PostgresServer server;
    server.psql(R"PG(
        CREATE ROLE app LOGIN PASSWORD 'app-bench-secret';
        CREATE ROLE vorteq_user;
        GRANT vorteq_user TO app;
        CREATE TABLE item (id integer PRIMARY KEY, nome text);
        GRANT SELECT ON item TO vorteq_user;
        INSERT INTO item SELECT n, 'item ' || n FROM generate_series(1, 100) n;
    )PG");
    const db::TimeLimits limits{15s, 30s};
    auto odbc = std::make_shared<db::OdbcDriver>("PostgreSQL Unicode", "Database", server.odbcOptions(), limits);
    db::ConnectionPool pool;
    auto pooled = std::make_shared<db::PooledDriver>(odbc, "bench", db::PoolSettings{}, 15s, pool);

    oneCall(odbc, 1);  // the driver library loaded, the server warm
    oneCall(pooled, 1);
    Run perCall, kept;
    // The two take turns, so a busy moment of the machine hits both.
    for (int r = 0; r < rounds; ++r) {
        measure(odbc, perCallCalls / rounds, perCall);
        measure(pooled, pooledCalls / rounds, kept);
    }
    std::printf("PostgreSQL 15 on loopback, scram-sha-256, psqlODBC; a call = connect, SET ROLE, one SELECT\n");
    report("new connection per call", perCall);
    report("pooled connection", kept);
    const double ratio = (static_cast<double>(kept.ms.size()) / kept.seconds) /
                         (static_cast<double>(perCall.ms.size()) / perCall.seconds);
    std::printf("pooled / per-call connection: calls/s ratio %.1f\n", ratio);
    return 0;
}
