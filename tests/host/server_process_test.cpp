// The molvanta-server executable as a service manager or an operator runs it.

#include "server_process.h"
#include "test_sockets.h"

#include "sandbox/demo_erp.h"
#include "sandbox/protheus_simulator.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace molvanta::host::test;
using namespace std::chrono_literals;

// Expects exit code 0 and, on standard output, the text of each option plus the name of the stop
// signal, so the help also tells how to stop the server.
TEST(ServerProcessTest, HelpDocumentsEveryOption) {
    ServerProcess server({"--help"});
    EXPECT_EQ(server.exitCode(), 0);
    const std::string text = server.stdoutText();
    for (const char* option : {"--headless", "--port N", "--config FILE", "--help", "SIGTERM"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST(ServerProcessTest, BadOptionsPrintTheUsageAndExitWithTwo) {
    // Two kinds of bad input: an unknown option, and a port value that is not a number even after
    // a valid --headless. Each must exit with 2, print the usage only on stderr and leave stdout
    // empty.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--bogus"}, {"--headless", "--port", "x"}}) {
        ServerProcess server(args);
        EXPECT_EQ(server.exitCode(), 2);
        EXPECT_NE(server.stderrText().find("Usage: molvanta-server"), std::string::npos);
        EXPECT_EQ(server.stdoutText(), "");
    }
}

TEST(ServerProcessTest, HeadlessServesUntilAStopSignalThenExitsWithZero) {
    // Each stop signal gets a fresh process on its own free port, so the second round does not
    // depend on the first one's socket being gone.
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal);
        const int port = freePort();
        ServerProcess server({"--headless", "--port", std::to_string(port)});
        // The first stdout line is the listening announcement and serves as the readiness signal.
        // ASSERT ends the test here, with stderr attached, rather than probing a server that never
        // came up.
        ASSERT_EQ(server.readLine(), "Listening on port " + std::to_string(port)) << server.stderrText();
        EXPECT_TRUE(canConnect(port));

        server.signal(stopSignal);
        EXPECT_EQ(server.exitCode(), 0) << server.stderrText();
        // The connection is refused after exit, so the listener closed along with the process.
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
    // PortHolder binds and listens first, so the server's own bind fails and it must exit with 1
    // and report the address in use.
    PortHolder holder(port);
    ServerProcess server({"--headless", "--port", std::to_string(port)});
    EXPECT_EQ(server.exitCode(), 1);
    EXPECT_NE(server.stderrText().find("Could not bind socket. Address and port are already in use."),
              std::string::npos);
}

TEST(ServerProcessTest, HeadlessAnswersRestCallsWithASession) {
    // The process id in the name keeps concurrent runs of this test from sharing one config file.
    const fs::path config = fs::temp_directory_path() / ("host_process_config_" + std::to_string(::getpid()) + ".ini");
    // The temporary stream is flushed and closed at the end of this statement, before the server
    // reads the file.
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
    // The simulator holds every POST for 1.5 s, so the call is still open when SIGTERM arrives.
    slow.delay = 1500ms;
    protheus.setAnswer("*", "POST", slow);
    molvanta::sandbox::DemoErp erp;
    erp.setProtheusUrl(protheus.baseUrl());
    const int port = freePort();
    ServerProcess server({"--headless", "--port", std::to_string(port), "--config", erp.configFile().string()});
    ASSERT_EQ(server.readLine(), "Listening on port " + std::to_string(port)) << server.stderrText();

    std::string answer;
    // httpGet blocks until the server closes the connection, so it runs on its own thread while
    // the main thread sends the signal.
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
    // Exactly one log row for the key shows that the call finished its logging despite the stop.
    EXPECT_EQ(erp.query("SELECT situacao FROM vorteq_mat.integracao_log WHERE chave = '1001'").rows.size(), 1u);
}

TEST(ServerProcessTest, WindowModeStopsOnSigtermToo) {
    ServerProcess server({"--port", std::to_string(freePort())}, {"QT_QPA_PLATFORM=offscreen"});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!server.catchesSigterm() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(server.catchesSigterm());
    server.signal(SIGTERM);
    EXPECT_EQ(server.exitCode(), 0) << server.stderrText();
    // Window mode prints no listening line, unlike the headless runs.
    EXPECT_EQ(server.stdoutText(), "") << "the window does not start the listener by itself";
}

}  // namespace
