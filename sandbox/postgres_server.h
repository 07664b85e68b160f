#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace molvanta::sandbox {

// A PostgreSQL server of the test's own: a new cluster in a temporary
// folder, scram-sha-256 passwords, a free loopback port. Its programs run as
// the "postgres" user when the tests run as root (the server refuses root).
// It is stopped and its folder removed when the object goes, and by a
// guardian process if the test process dies first.
class PostgresServer {
public:
    // Empty when this machine cannot run one (no PostgreSQL or no psqlODBC).
    static std::string unavailableReason();

    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    int port() const { return port_; }
    const std::string& superuserPassword() const { return password_; }
    // "Server=127.0.0.1;Port=N": the connection-string pairs that reach it.
    std::string odbcOptions() const;

    // The server's log (failed authentications are written there).
    std::filesystem::path logFile() const { return folder_ / "server.log"; }

    // Runs SQL as the superuser through psql; throws on failure.
    void psql(const std::string& sql) const;

    // SIGSTOP / SIGCONT to the server and every one of its processes.
    void pause();
    void resume();
    // A fast restart on the same port: every session is closed.
    void restart();

private:
    void start();
    void stop();
    std::string startCommand() const;
    std::string asPostgres(const std::string& command) const;

    std::filesystem::path folder_;
    std::string password_;
    int port_ = 0;
    bool paused_ = false;
    pid_t guardian_ = -1;
    int guardianPipe_ = -1;
};

}  // namespace molvanta::sandbox
