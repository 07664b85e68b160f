// The molvanta-server executable as a service manager or an operator runs it.

#include "test_sockets.h"

#include "sandbox/demo_erp.h"
#include "sandbox/protheus_simulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace molvanta::host::test;
using namespace std::chrono_literals;

// Environment of the child: ours without any display, plus the extras.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
            entry.starts_with("QT_QPA_PLATFORM="))
            continue;
        env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// One run of the server with its stdout and stderr on pipes; killed if the
// test leaves it running.
class ServerProcess {
public:
    explicit ServerProcess(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);

        std::vector<std::string> argStrings{MOLVANTA_SERVER_EXE};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        const auto envStrings = childEnvironment(extraEnv);
        auto argv = pointers(argStrings);
        auto envp = pointers(envStrings);
        const int rc = ::posix_spawn(&pid_, MOLVANTA_SERVER_EXE, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) throw std::runtime_error("cannot start " MOLVANTA_SERVER_EXE);
    }

    ~ServerProcess() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // The next line of stdout, or nullopt when none comes within the time.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (const auto eol = outBuffer_.find('\n'); eol != std::string::npos) {
                std::string line = outBuffer_.substr(0, eol);
                outBuffer_.erase(0, eol + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{out_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char buffer[512];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return std::nullopt;
            outBuffer_.append(buffer, static_cast<size_t>(n));
        }
    }

    void signal(int number) { ::kill(pid_, number); }

    // Waits for the exit; the status is -1 when the process died of a signal.
    int exitCode() {
        if (!status_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return *status_;
    }

    std::string stdoutText() { return drain(out_, outBuffer_); }
    std::string stderrText() { return drain(err_, errBuffer_); }

    // True once the process has its own SIGTERM handler in place.
    bool catchesSigterm() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
        return false;
    }

private:
    static std::vector<char*> pointers(const std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (const auto& s : strings) result.push_back(const_cast<char*>(s.c_str()));
        result.push_back(nullptr);
        return result;
    }

    static std::string drain(int fd, std::string& buffer) {
        char chunk[512];
        for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) buffer.append(chunk, static_cast<size_t>(n));
        return buffer;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string outBuffer_, errBuffer_;
    std::optional<int> status_;
};

TEST(ServerProcessTest, HelpDocumentsEveryOption) {
    ServerProcess server({"--help"});
    EXPECT_EQ(server.exitCode(), 0);
    const std::string text = server.stdoutText();
    for (const char* option : {"--headless", "--port N", "--config FILE", "--help", "SIGTERM"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(ServerProcessTest, BadOptionsPrintTheUsageAndExitWithTwo) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--bogus"}, {"--headless", "--port", "x"}}) {
        ServerProcess server(args);
        EXPECT_EQ(server.exitCode(), 2);
        EXPECT_NE(server.stderrText().find("Usage: molvanta-server"), std::string::npos);
        EXPECT_EQ(server.stdoutText(), "");
    }
}

TEST(ServerProcessTest, HeadlessServesUntilAStopSignalThenExitsWithZero) {
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal);
        const int port = freePort();
        ServerProcess server({"--headless", "--port", std::to_string(port)});
        ASSERT_EQ(server.readLine(), "Listening on port " + std::to_string(port)) << server.stderrText();
        EXPECT_TRUE(canConnect(port));

        server.signal(stopSignal);
        EXPECT_EQ(server.exitCode(), 0) << server.stderrText();
        EXPECT_FALSE(canConnect(port));
    }
}

TEST(ServerProcessTest, RunsHeadlessByItselfWithoutADisplay) {
    const int port = freePort();
    ServerProcess server({"--port=" + std::to_string(port)});
    ASSERT_EQ(server.readLine(), "Listening on port " + std::to_string(port));
    server.signal(SIGTERM);
    EXPECT_EQ(server.exitCode(), 0);
}

TEST(ServerProcessTest, HeadlessFailsWhenThePortIsTaken) {
    const int port = freePort();
    PortHolder holder(port);
    ServerProcess server({"--headless", "--port", std::to_string(port)});
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_NE(server.stderrText().find("Could not bind socket. Address and port are already in use."),
              std::string::npos);
}

TEST(ServerProcessTest, HeadlessAnswersRestCallsWithASession) {
    const fs::path config = fs::temp_directory_path() / ("host_process_config_" + std::to_string(::getpid()) + ".ini");
    std::ofstream(config) << "[Server]\nDatabase=ERP_TEST\n";
    const int port = freePort();
    ServerProcess server({"--headless", "--port", std::to_string(port), "--config", config.string()});
    ASSERT_EQ(server.readLine(), "Listening on port " + std::to_string(port)) << server.stderrText();

    const std::string answer = httpGet(port, "/api/rest/TNone/Nothing", "Authorization: Basic dXNlcjpwYXNz\r\n");
    EXPECT_NE(answer.find("\r\nPragma: dssession="), std::string::npos) << answer;
    server.signal(SIGTERM);
    EXPECT_EQ(server.exitCode(), 0);
    fs::remove(config);
}

// SIGTERM while a call waits for Protheus: the call finishes and delivers
// its answer and its log row, then the process exits with zero.
TEST(ServerProcessTest, AStopSignalLetsTheCallInProgressDeliverItsAnswer) {
    molvanta::sandbox::ProtheusSimulator protheus;
    molvanta::sandbox::ScriptedAnswer slow;
    slow.delay = 1500ms;
    protheus.setAnswer("*", "POST", slow);
    molvanta::sandbox::DemoErp erp;
    erp.setProtheusUrl(protheus.baseUrl());
    const int port = freePort();
    ServerProcess server({"--headless", "--port", std::to_string(port), "--config", erp.configFile().string()});
    ASSERT_EQ(server.readLine(), "Listening on port " + std::to_string(port)) << server.stderrText();

    std::string answer;
    std::thread caller([&] {
        answer = httpGet(port, "/api/rest/TServicosIndustrial/Produto/1001/I",
                         "Authorization: " + molvanta::sandbox::DemoErp::basicAuthorization() + "\r\n");
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (protheus.requests().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    server.signal(SIGTERM);
    caller.join();

    EXPECT_EQ(server.exitCode(), 0) << server.stderrText();
    EXPECT_TRUE(answer.starts_with("HTTP/1.0 200")) << answer;
    EXPECT_NE(answer.find(R"("service":"SS_MATA010")"), std::string::npos) << answer;
    EXPECT_EQ(erp.query("SELECT situacao FROM vorteq_mat.integracao_log WHERE chave = '1001'").rows.size(), 1u);
}

TEST(ServerProcessTest, WindowModeStopsOnSigtermToo) {
    ServerProcess server({"--port", std::to_string(freePort())}, {"QT_QPA_PLATFORM=offscreen"});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!server.catchesSigterm() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(server.catchesSigterm());
    server.signal(SIGTERM);
    EXPECT_EQ(server.exitCode(), 0) << server.stderrText();
    EXPECT_EQ(server.stdoutText(), "") << "the window does not start the listener by itself";
}

}  // namespace
