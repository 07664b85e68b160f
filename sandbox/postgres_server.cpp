/*
 * Runs a throw-away PostgreSQL 15 cluster for tests by shelling out to initdb, pg_ctl and psql,
 * keeping the cluster, its log, socket and password file in one temporary folder. The constructor
 * creates the folder, forks a guardian process, initialises the cluster and starts it on a
 * loopback port. stop() shuts the server down and hands folder removal to the guardian. pause()
 * and resume() freeze and thaw the server processes found through /proc, and stop() resumes first
 * so a frozen server can still shut down. When the effective user is root, commands run as
 * postgres through runuser.
 */
#include "sandbox/postgres_server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace molvanta::sandbox {

namespace {

const std::filesystem::path bin = "/usr/lib/postgresql/15/bin";

bool isRoot() { return geteuid() == 0; }

// Binding port 0 lets the kernel pick a free port, which getsockname reads back; the socket is
// then closed so the server can bind it, which leaves a short window in which another process may
// take the port.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// Builds a fixed prefix followed by 20 characters drawn from 36 letters and digits.
std::string randomPassword() {
    std::random_device random;
    const char* digits = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out = "pg-";
    for (int i = 0; i < 20; ++i) out += digits[random() % 36];
    return out;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// The postmaster's pid, from its pid file; -1 when not running.
pid_t postmasterPid(const std::filesystem::path& data) {
    std::ifstream in(data / "postmaster.pid");
    pid_t pid = -1;
    // The pid file's first token is the postmaster's pid; a missing or unreadable file gives -1.
    return in >> pid ? pid : -1;
}

// Scans /proc for processes whose parent is the given pid, so it finds only direct children, which
// for a postmaster are its backends and auxiliary processes.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The state and parent pid follow the command name, which is in parentheses and may itself
        // contain spaces or ')', so parsing starts after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            out.push_back(std::stoi(name));
    }
    return out;
}

void signalServer(const std::filesystem::path& data, int signal) {
    const pid_t pid = postmasterPid(data);
    if (pid <= 0) return;
    ::kill(pid, signal);
    for (pid_t child : childrenOf(pid)) ::kill(child, signal);
}

}  // namespace

// Checks, in this order, the initdb program, a [PostgreSQL Unicode] driver section in
// odbcinst.ini, and, when root, the postgres account that the commands run as; the first one
// missing is returned as the reason.
std::string PostgresServer::unavailableReason() {
    if (!std::filesystem::exists(bin / "initdb")) return "PostgreSQL 15 is not installed";
    std::ifstream ini("/etc/odbcinst.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), {});
    if (text.find("[PostgreSQL Unicode]") == std::string::npos) return "psqlODBC is not registered in odbcinst.ini";
    if (isRoot() && std::system("id postgres >/dev/null 2>&1") != 0) return "there is no postgres user";
    return {};
}

std::string PostgresServer::asPostgres(const std::string& command) const {
    return isRoot() ? "runuser -u postgres -- " + command : command;
}

PostgresServer::PostgresServer() : password_(randomPassword()) {
    char pattern[] = "/tmp/molvanta-pg-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    const auto data = folder_ / "data";
    // Whatever happens to this process, the guardian stops the server and
    // removes the folder once the pipe closes.
    int pipeFds[2];
    // O_CLOEXEC keeps programs started by system() from holding the write end, so the guardian
    // sees end of file only when this process closes that end or dies.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The cleanup script sends SIGCONT to the postmaster and its children in case they were
    // paused, since a stopped server cannot shut down; it then stops the server immediately and
    // deletes the folder.
    const std::string cleanup = "pid=$(head -1 " + (data / "postmaster.pid").string() +
                                " 2>/dev/null); [ -n \"$pid\" ] && kill -CONT $pid $(pgrep -P $pid) 2>/dev/null; " +
                                asPostgres((bin / "pg_ctl").string() + " -D " + data.string() +
                                           " -m immediate -w stop") +
                                " >/dev/null 2>&1; rm -rf " + folder_.string();
    guardian_ = ::fork();
    if (guardian_ == 0) {
        ::close(pipeFds[1]);
        char c;
        // Blocks until end of file, retrying reads that a signal interrupted.
        while (::read(pipeFds[0], &c, 1) != 0 && errno == EINTR) {
        }
        ::execl("/bin/sh", "sh", "-c", cleanup.c_str(), static_cast<char*>(nullptr));
        ::_exit(1);
    }
    ::close(pipeFds[0]);
    guardianPipe_ = pipeFds[1];

    try {
        // The server refuses to run as root, so the folder and the password file must belong to
        // postgres before initdb runs.
        if (isRoot()) run("chown postgres: " + folder_.string());
        const auto passwordFile = folder_ / "password";
        std::ofstream(passwordFile) << password_ << "\n";
        if (isRoot()) run("chown postgres: " + passwordFile.string());
        run(asPostgres((bin / "initdb").string() + " -D " + data.string() + " -U postgres --pwfile=" +
                       passwordFile.string() + " --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >" +
                       (folder_ / "initdb.log").string() + " 2>&1"));
        start();
    } catch (...) {
        stop();
        throw;
    }
}

PostgresServer::~PostgresServer() { stop(); }

void PostgresServer::start() {
    // A port found free may be taken before the server binds it: try another.
    for (int attempt = 0;; ++attempt) {
        port_ = freeLoopbackPort();
        if (std::system(startCommand().c_str()) == 0) return;
        if (attempt == 4) throw std::runtime_error("the PostgreSQL server did not start; see its log in " + folder_.string());
    }
}

// pg_ctl start on port_, waiting until the server accepts connections.
std::string PostgresServer::startCommand() const {
    // -k puts the Unix socket in the private folder rather than a shared directory; fsync is off
    // because the cluster is discarded afterwards.
    const std::string options = "-p " + std::to_string(port_) + " -k " + folder_.string() +
                                " -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=60";
    return asPostgres((bin / "pg_ctl").string() + " -D " + (folder_ / "data").string() + " -l " +
                      (folder_ / "server.log").string() + " -w -t 60 -o '" + options + "' start >/dev/null 2>&1");
}

void PostgresServer::stop() {
    // A server frozen by pause() would not react to pg_ctl stop, so it is resumed first.
    if (paused_) resume();
    if (std::filesystem::exists(folder_ / "data" / "postmaster.pid"))
        std::system(asPostgres((bin / "pg_ctl").string() + " -D " + (folder_ / "data").string() +
                               " -m immediate -w stop >/dev/null 2>&1")
                        .c_str());
    // Closing the only write end wakes the guardian, and waiting for it means the folder is gone
    // when stop() returns; resetting both fields to -1 makes a second call skip these steps.
    if (guardianPipe_ >= 0) {
        ::close(guardianPipe_);  // the guardian removes the folder
        guardianPipe_ = -1;
    }
    if (guardian_ > 0) {
        ::waitpid(guardian_, nullptr, 0);
        guardian_ = -1;
    }
}

std::string PostgresServer::odbcOptions() const { return "Server=127.0.0.1;Port=" + std::to_string(port_); }

void PostgresServer::psql(const std::string& sql) const {
    // The SQL goes through a file, so it needs no shell quoting; ON_ERROR_STOP makes psql exit
    // nonzero on the first failed statement, which run() turns into an exception.
    const auto file = folder_ / "statement.sql";
    std::ofstream(file) << sql;
    run("PGPASSWORD=" + password_ + " /usr/bin/psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
        std::to_string(port_) + " -U postgres -d postgres -f " + file.string() + " >/dev/null");
}

void PostgresServer::pause() {
    signalServer(folder_ / "data", SIGSTOP);
    paused_ = true;
}

void PostgresServer::resume() {
    signalServer(folder_ / "data", SIGCONT);
    paused_ = false;
}

// Reuses port_, so clients reconnect at the same address; unlike start(), it does not retry on
// another port.
void PostgresServer::restart() {
    run(asPostgres((bin / "pg_ctl").string() + " -D " + (folder_ / "data").string() + " -m fast -w stop >/dev/null"));
    run(startCommand());
}

}  // namespace molvanta::sandbox
