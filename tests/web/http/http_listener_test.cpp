// Start, stop and the sockets of the listener.
#include "tests/web/web_test_support.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace molvanta::web::test {
namespace {

// Returns the exception text, or started, so tests can compare the exact message.
std::string startError(HttpListener& listener) {
    try {
        listener.start();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "started";
}

// The answer of one keep-alive request written on a raw socket.
std::string rawExchange(Poco::Net::StreamSocket& socket, const std::string& request) {
    // No Content-Length is parsed: reading stops once the head has ended and the bytes received
    // end with null, or when receive gives zero or less. The socket is left open, so a kept-alive
    // connection can be used again.
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    std::string answer;
    char buffer[4096];
    while (answer.find("\r\n\r\n") == std::string::npos || !answer.ends_with("null")) {
        const int n = socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, n);
    }
    return answer;
}

// True when this process holds a listening IPv4 socket on the port. Binding
// the port again to find out would race with other tests' free ports.
bool listensOnIPv4(int port) {
    // Collects the inode numbers of this process's sockets from the /proc/self/fd links, whose
    // targets read socket:[inode]; substr drops the 8-character prefix and the closing bracket.
    std::set<std::string> ownSockets;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
        if (target.starts_with("socket:[")) ownSockets.insert(target.substr(8, target.size() - 9));
    }
    // Only the IPv4 table is read. A row counts when its state is 0A, the kernel's listening
    // state, and its inode belongs to this process, so a listener in another process on the same
    // port is ignored.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The port after the colon is hexadecimal, for example 1F90 for 8080.
        const int localPort = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
        if (localPort == port && state == "0A" && ownSockets.contains(inode)) return true;
    }
    return false;
}

// Binds a throwaway IPv6-only socket on ::1 to any free port; a failure means the host has no
// IPv6, and the test that needs it is skipped.
bool ipv6Available() {
    try {
        Poco::Net::ServerSocket probe;
        probe.bind6(Poco::Net::SocketAddress("::1", 0), true, false, true);
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

using Listener = WebServerTest;

TEST_F(Listener, StartWhenActiveKeepsTheFirstBinding) {
    // The default port is moved to a neighbour, kept within 65535, so a second binding would show
    // as a different port; start while active must keep the first.
    const int first = port();
    listener_.setDefaultPort(first == 65535 ? first - 1 : first + 1);
    listener_.start();
    EXPECT_TRUE(listener_.active());
    EXPECT_EQ(port(), first);
    EXPECT_EQ(get("/").status, 200);
}

TEST_F(Listener, StopThenStartOnTheSamePort) {
    const int first = port();
    // Checks through /proc rather than by connecting, so the check after stop shows the IPv4
    // socket is really closed and not just idle.
    EXPECT_EQ(get("/").status, 200);
    EXPECT_TRUE(listensOnIPv4(first));
    listener_.stop();
    EXPECT_FALSE(listener_.active());
    EXPECT_FALSE(listensOnIPv4(first));
    // port() reads 0 while nothing is bound.
    EXPECT_EQ(port(), 0);
    EXPECT_THROW(get("/"), Poco::Exception);

    // Binding the exact port again right after stop must succeed.
    listener_.setDefaultPort(first);
    listener_.start();
    EXPECT_EQ(port(), first);
    EXPECT_EQ(get("/").status, 200);
}

TEST_F(Listener, PortInUseLeavesTheListenerInactive) {
    // A second listener on a port the fixture already holds must fail with that message, stay
    // inactive, and leave the first listener serving.
    HttpListener second;
    second.setDefaultPort(port());
    EXPECT_EQ(startError(second), "Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(second.active());
    EXPECT_EQ(get("/").status, 200);
}

TEST(ListenerBinding, IPv6PortInUseClosesTheIPv4SocketToo) {
    if (!ipv6Available()) GTEST_SKIP() << "no IPv6 on this host";
    // Holds the port on the IPv6 wildcard only, so only the listener's IPv6 bind can collide. The
    // test then checks through /proc that no IPv4 listening socket of this process is left on that
    // port.
    Poco::Net::ServerSocket taken;
    taken.bind6(Poco::Net::SocketAddress("::", 0), true, false, true);
    taken.listen();
    const auto port = taken.address().port();

    HttpListener listener;
    listener.setDefaultPort(port);
    EXPECT_EQ(startError(listener), "Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(listener.active());
    EXPECT_FALSE(listensOnIPv4(port));
}

// A plain GET to address:port; the status line, or empty when nothing listens.
std::string statusLineAt(const std::string& address, int port) {
    // A refused connection surfaces as a Poco exception and becomes the empty string; 15
    // characters is the length of HTTP/1.1 200 OK.
    try {
        Poco::Net::StreamSocket socket(Poco::Net::SocketAddress(address, static_cast<Poco::UInt16>(port)));
        return rawExchange(socket, "GET /api/rest/TWebTest/Nothing HTTP/1.1\r\nHost: x\r\n\r\n").substr(0, 15);
    } catch (const Poco::Exception&) {
        return {};
    }
}

TEST_F(Listener, ListensOnlyWhereListenSays) {
    listener_.stop();
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.3", 0));
    const int own = probe.address().port();
    probe.close();
    // The line is appended while the listener is stopped, and the start that follows picks it up.
    std::ofstream(configFile_->path(), std::ios::app) << "Listen=127.0.0.1, 127.0.0.3:" << own << "\n";
    listener_.start();
    EXPECT_EQ(statusLineAt("127.0.0.1", port()), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLineAt("127.0.0.3", own), "HTTP/1.1 200 OK");
    EXPECT_EQ(statusLineAt("127.0.0.2", port()), "");  // another address of this machine
}

TEST_F(Listener, AListenValueThatIsNoAddressFailsTheStartByName) {
    listener_.stop();
    // A host name is not accepted in Listen, and the error names the file, section and key.
    std::ofstream(configFile_->path(), std::ios::app) << "Listen=localhost\n";
    EXPECT_EQ(startError(listener_),
              "config.ini: [Server] Listen: 'localhost' is not an address with an optional port "
              "(e.g. 127.0.0.1:8080 or [::1]:8080)");
    EXPECT_FALSE(listener_.active());
}

// As systemd hands them over: served instead of binding, and still open,
// with callers waiting in them, after the stop.
TEST_F(Listener, ServesHandedOverSocketsAndKeepsThemAtTheStop) {
    listener_.stop();
    // A socket already listening, with a backlog of 64, is handed over by descriptor, and start
    // must serve on it without binding.
    Poco::Net::ServerSocket held(Poco::Net::SocketAddress("127.0.0.1", 0), 64);
    const int heldPort = held.address().port();
    // held remains a Poco socket owned by the test and is closed when the test ends.
    listener_.useSockets({held.impl()->sockfd()});
    listener_.start();
    EXPECT_EQ(port(), heldPort);
    EXPECT_EQ(statusLineAt("127.0.0.1", heldPort), "HTTP/1.1 200 OK");

    listener_.stop();
    // Connects while the listener is stopped; the connection waits in the kept socket's backlog
    // and is answered once start runs again.
    Poco::Net::StreamSocket waiting(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(heldPort)));
    listener_.start();
    EXPECT_TRUE(rawExchange(waiting, "GET /api/rest/TWebTest/Nothing HTTP/1.1\r\nHost: x\r\n\r\n")
                    .starts_with("HTTP/1.1 200 "));
    listener_.stop();  // before the socket closes
}

TEST_F(Listener, StopClosesKeptAliveConnections) {
    // First checks that the connection is kept alive, with no Connection: close, so the zero-byte
    // read later can only come from stop.
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port())));
    const auto answer = rawExchange(socket, "GET /api/rest/TWebTest/Nothing HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    ASSERT_EQ(answer.find("Connection: close"), std::string::npos) << answer;

    listener_.stop();
    char byte = 0;
    // The 30 s timeout keeps a connection that is never closed from hanging the test. An orderly
    // close reads 0 bytes, and a reset is counted as 0 as well.
    socket.setReceiveTimeout(Poco::Timespan(30, 0));
    int received = -1;
    try {
        received = socket.receiveBytes(&byte, 1);
    } catch (const Poco::Net::ConnectionResetException&) {
        received = 0;
    }
    EXPECT_EQ(received, 0);
}

TEST_F(Listener, StopLetsTheRequestInProgressDeliverItsAnswer) {
    Reply reply;
    // Block holds its call until blockGate opens; waitForEntered makes sure the call is running
    // before the stop begins.
    std::thread caller([&] {
        try {
            reply = get("/api/rest/TWebTest/Block");
        } catch (const Poco::Exception&) {
            reply.status = -1;  // the connection was closed under the call
        }
    });
    blockGate().waitForEntered(1);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        listener_.stop();
        stopped = true;
    });
    // After 300 ms, stopped still being false shows the stop is waiting for the running call.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(stopped);
    // Meanwhile new connections are refused.
    EXPECT_THROW(get("/"), Poco::Exception);  // no longer accepting
    blockGate().open();
    stopper.join();
    caller.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"released":true})");
    // The answer given during the stop carries Connection: close, so the client does not reuse the
    // connection.
    EXPECT_EQ(reply.header("Connection"), "close");
}

// Closing what a call opened (its connections) must not delay its caller.
TEST_F(Listener, TheAnswerIsWrittenBeforeTheCallsInstanceIsDestroyed) {
    // The body must arrive while teardownGate is still closed, within 1000 polls of 10 ms.
    std::atomic<bool> answered{false};
    Reply reply;
    std::thread caller([&] {
        reply = get("/api/rest/TWebTest/SlowTeardown");
        answered = true;
    });
    teardownGate().waitForEntered(1);
    for (int i = 0; i < 1000 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool answeredDuringTeardown = answered;
    teardownGate().open();
    caller.join();
    EXPECT_TRUE(answeredDuringTeardown);
    EXPECT_EQ(reply.body, R"({"answered":true})");
}

// What came back on a new connection, and whether the server closed it.
struct RawAnswer {
    std::string bytes;
    bool closed = false;
};

// Reads with a 10 s timeout until the server closes. A timeout leaves closed false, so a
// connection that stays open fails the test instead of hanging it.
RawAnswer untilClosed(int port, const std::string& request) {
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)));
    socket.setReceiveTimeout(Poco::Timespan(10, 0));
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    RawAnswer answer;
    char buffer[4096];
    try {
        for (int n; (n = socket.receiveBytes(buffer, sizeof buffer)) > 0;) answer.bytes.append(buffer, n);
        answer.closed = true;
    } catch (const Poco::Net::ConnectionResetException&) {
        answer.closed = true;
    } catch (const Poco::TimeoutException&) {
    }
    return answer;
}

int answers(const std::string& bytes) {
    int count = 0;
    // Counts status lines, so two answers on one connection give 2.
    for (auto at = bytes.find("HTTP/1."); at != std::string::npos; at = bytes.find("HTTP/1.", at + 1)) ++count;
    return count;
}

// The tail of an ambiguous request must never run as a request of its own,
// nor may a request be served that does not name exactly one Host.
TEST_F(Listener, AmbiguousRequestsAreRefusedAndTheConnectionClosed) {
    // smuggled is a complete second request placed after each ambiguous one; if it were run, a
    // second status line would appear.
    const std::string smuggled = "GET /api/rest/TWebTest/Echo/smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string post = "POST /api/rest/TWebTest/Nothing HTTP/1.1\r\nHost: x\r\n";
    const std::string first = "GET /api/rest/TWebTest/Echo/first HTTP/1.1\r\n";
    // The cases are: Content-Length and Transfer-Encoding together, in either order; two different
    // Content-Length values; a chunk size that is not hex; no Host at all; and two Host headers.
    for (const auto& request : {
             post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
             post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n" + smuggled,
             post + "Content-Length: 5\r\nContent-Length: 71\r\n\r\nhello" + smuggled,
             post + "Transfer-Encoding: chunked\r\n\r\n5g\r\nhello\r\n0\r\n\r\n" + smuggled,
             first + "\r\n" + smuggled,
             first + "Host: x\r\nHost: y\r\n\r\n" + smuggled,
         }) {
        const auto answer = untilClosed(port(), request);
        EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 400 ")) << answer.bytes;
        EXPECT_NE(answer.bytes.find("Connection: close"), std::string::npos) << answer.bytes;
        EXPECT_EQ(answers(answer.bytes), 1) << answer.bytes;
        EXPECT_TRUE(answer.closed);
    }
    // New connections are still served after the refusals.
    EXPECT_EQ(get("/api/rest/TWebTest/Echo/after").status, 200);
}

TEST_F(Listener, AnHttp10RequestWithoutHostIsServed) {
    // An HTTP/1.0 request without Host is still answered, so the one-Host rule applies to 1.1
    // requests; the body echoes old.
    const auto answer = untilClosed(port(), "GET /api/rest/TWebTest/Echo/old HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.0 200 ")) << answer.bytes;
    EXPECT_NE(answer.bytes.find("old"), std::string::npos) << answer.bytes;
}

TEST_F(Listener, OversizedRequestsGetTheir4xxWithoutBeingRead) {
    const struct {
        std::string request;
        const char* status;
    } cases[] = {
        {"GET /" + std::string(20'000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 "},
        {"GET / HTTP/1.1\r\nX-Big: " + std::string(40'000, 'b') + "\r\n\r\n", "HTTP/1.1 431 "},
        {"POST /api/rest/TWebTest/Nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000000\r\n\r\n", "HTTP/1.1 413 "},
    };
    // Each case is refused from its head alone: a 20,000-character target gets 414, a
    // 40,000-character header gets 431, and a Content-Length of 100,000,000,000 bytes gets 413.
    for (const auto& c : cases) {
        // The access log goes to stdout, so it is captured around each exchange.
        testing::internal::CaptureStdout();
        const auto answer = untilClosed(port(), c.request);
        const auto accessLog = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(answer.bytes.starts_with(c.status)) << answer.bytes.substr(0, 80);
        EXPECT_TRUE(answer.closed);
        // c.status + 9 skips HTTP/1.1 and its space, leaving the three-digit code, such as 414,
        // that the log line must show.
        const std::string status(c.status + 9, 3);
        EXPECT_NE(accessLog.find(" 127.0.0.1 - - " + status + " "), std::string::npos) << accessLog;
    }
}

// A caller that sends its whole request before it reads, as simple clients
// do: what it reads once the server refused the request early.
std::string afterSendingAll(int port, const std::string& head, std::size_t bodyBytes) {
    // Plain sockets, so the test controls the writes: the head goes in one send, the body in 64
    // KiB chunks with a short pause after each, and only then is the answer read.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        return "cannot connect";
    }
    // 20 s send and receive timeouts keep a stalled exchange from hanging the test.
    timeval wait{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const std::string chunk(64 * 1024, 'x');
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE. A failed
    // send stops the loop, and its errno text is put in front of whatever answer can still be
    // read.
    bool sent = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    for (std::size_t left = bodyBytes; sent && left > 0; left -= std::min(left, chunk.size())) {
        sent = ::send(fd, chunk.data(), std::min(left, chunk.size()), MSG_NOSIGNAL) > 0;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // slowly
    }
    std::string answer = sent ? "" : std::string("send failed: ") + std::strerror(errno) + "; ";
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
    if (n < 0) answer += std::string("; recv failed: ") + std::strerror(errno);
    ::close(fd);
    return answer;
}

// The refusal must reach a caller still sending: closing at once would turn
// its unsent bytes into a reset that destroys the answer.
TEST_F(Listener, AnEarlyRefusalReachesACallerThatIsStillSending) {
    const struct {
        std::string head;
        std::size_t body;
        const char* status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1024 * 1024, 'b') + "\r\n\r\n", 0, "HTTP/1.1 431 "},
        {"POST /api/rest/TWebTest/Nothing HTTP/1.1\r\nHost: x\r\nContent-Length: 20971520\r\n\r\n", 20971520,
         "HTTP/1.1 413 "},
    };
    // Two cases: a 1 MiB header sent in one piece, and a 20,971,520-byte (20 MiB) body sent after
    // a head the server refuses. Each runs three times to catch an answer that is lost only now
    // and then.
    for (const auto& c : cases) {
        for (int run = 0; run < 3; ++run) {
            const auto answer = afterSendingAll(port(), c.head, c.body);
            EXPECT_TRUE(answer.starts_with(c.status)) << answer.substr(0, 120);
        }
    }
    EXPECT_EQ(get("/api/rest/TWebTest/Echo/after").status, 200);
}

TEST_F(Listener, ACallerIsServedWhileManySlowConnectionsAreOpen) {
    std::vector<Poco::Net::StreamSocket> slow;
    // 300 connections each send a 25-byte partial head and then go quiet, and a normal caller must
    // still get its answer.
    for (int i = 0; i < 300; ++i) {
        slow.emplace_back(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port())));
        slow.back().sendBytes("GET / HTTP/1.1\r\nX-Slow: ", 25);
    }
    const auto reply = get("/api/rest/TWebTest/Echo/served");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"text":"served"})");
}

// Short time-outs so the tests stay fast.
class ListenerTimeouts : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        listener_.stop();
        // HeaderTimeout and StopGracePeriod of 0.3 s are appended, and the listener is restarted
        // so they take effect.
        std::ofstream(configFile_->path(), std::ios::app) << "HeaderTimeout=0.3\nStopGracePeriod=0.3\n";
        listener_.start();
    }
};

TEST_F(ListenerTimeouts, AConnectionWithoutAWholeHeadIsClosed) {
    // A connection that sends nothing, and one whose head lacks the closing blank line, both get
    // 408 and are closed once the header timeout passes.
    for (const std::string partial : {"", "GET /api/rest/TWebTest/Nothing HTTP/1.1\r\nHost: x\r\n"}) {
        const auto answer = untilClosed(port(), partial);
        EXPECT_TRUE(answer.closed) << partial;
        EXPECT_TRUE(answer.bytes.starts_with("HTTP/1.1 408 ")) << answer.bytes;
    }
}

TEST_F(ListenerTimeouts, AfterTheGracePeriodTheStopCutsTheCallsConnection) {
    Reply reply;
    std::atomic<bool> callerDone{false};
    std::thread caller([&] {
        try {
            reply = get("/api/rest/TWebTest/Block");
        } catch (const Poco::Exception&) {
            reply.status = -1;
        }
        callerDone = true;
    });
    blockGate().waitForEntered(1);
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        listener_.stop();
        stopped = true;
    });
    // With a 0.3 s grace period the stop closes the connection while Block is still held, so the
    // caller gets an exception, recorded as -1.
    caller.join();  // cut after the grace period, while the call still runs
    EXPECT_EQ(reply.status, -1);
    EXPECT_FALSE(stopped);  // the stop still waits for the call's thread
    blockGate().open();
    stopper.join();
    EXPECT_TRUE(stopped);
}

// A raw connection from a chosen loopback address (127.0.0.0/8 is all this
// machine's), sending `bytes` and reading until the server closes it.
RawAnswer fromAddress(const std::string& source, int port, const std::string& bytes) {
    // Binding the client socket to source before connecting makes the server see that address as
    // the peer.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    RawAnswer answer;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        ::close(fd);
        ADD_FAILURE() << "cannot connect from " << source;
        return answer;
    }
    timeval wait{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    [[maybe_unused]] const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.bytes.append(buffer, static_cast<std::size_t>(n));
    // Zero from recv is an orderly close, and a reset counts as closed too.
    answer.closed = n == 0 || errno == ECONNRESET;
    ::close(fd);
    return answer;
}

// HAProxy on 127.0.0.9 in front of the server; callers anywhere.
class ListenerBehindProxy : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        listener_.stop();
        std::ofstream(configFile_->path(), std::ios::app)
            << "HeaderTimeout=0.5\nTrustedProxies=10.9.9.9, 127.0.0.9/32\n[Operations]\nMetricsClients=127.0.0.1, 2001:db8::/32\n";
        listener_.start();
    }

    // The access log of what `source` sends, and the answer.
    std::pair<RawAnswer, std::string> logged(const std::string& source, const std::string& bytes) {
        // fromAddress reads until the server closes, so the capture holds the whole access log of
        // the exchange.
        testing::internal::CaptureStdout();
        auto answer = fromAddress(source, port(), bytes);
        return {answer, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(ListenerBehindProxy, TheHeadersCallerIsTheRequestsAddress) {
    const std::string metrics = "GET /metrics HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n";
    // Built with an explicit length of 16, so the embedded zero byte stays in the string.
    const std::string v2Local("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16);
    const struct {
        std::string bytes;
        const char* status;
        const char* loggedAs;
    } cases[] = {
        // a caller outside MetricsClients behind the balancer is refused, one inside served
        {"PROXY TCP4 127.0.0.7 127.0.0.1 40000 8080\r\n" + metrics, "HTTP/1.1 403 ", " 127.0.0.7 GET /metrics 403 "},
        {"PROXY TCP6 2001:db8::7 ::1 40000 8080\r\n" + metrics, "HTTP/1.1 200 ", " 2001:db8::7 GET /metrics 200 "},
        // the balancer's own health check keeps the balancer's address
        {v2Local + metrics, "HTTP/1.1 403 ", " 127.0.0.9 GET /metrics 403 "},
        {metrics, "HTTP/1.1 403 ", " 127.0.0.9 GET /metrics 403 "},
    };
    for (const auto& c : cases) {
        const auto [answer, log] = logged("127.0.0.9", c.bytes);
        EXPECT_TRUE(answer.bytes.starts_with(c.status)) << answer.bytes.substr(0, 60);
        EXPECT_NE(log.find(c.loggedAs), std::string::npos) << log;
    }
    // The this-machine-only page is not served to a caller elsewhere.
    const auto [invoker, log] =
        logged("127.0.0.9", "PROXY TCP4 192.0.2.1 127.0.0.1 40000 8080\r\nGET /ServerFunctionInvoker HTTP/1.0\r\n\r\n");
    EXPECT_EQ(invoker.bytes.find("Server functions"), std::string::npos) << invoker.bytes.substr(0, 200);
    EXPECT_NE(log.find(" 192.0.2.1 GET /ServerFunctionInvoker "), std::string::npos) << log;
}

TEST_F(ListenerBehindProxy, AForgedOrUnfinishedHeaderIsRefusedAndTheConnectionClosed) {
    const std::string echo = "GET /api/rest/TWebTest/Echo/x HTTP/1.1\r\nHost: h\r\n\r\n";
    const struct {
        std::string source;
        std::string bytes;
        const char* status;
    } cases[] = {
        {"127.0.0.1", "PROXY TCP4 127.0.0.9 127.0.0.1 40000 8080\r\n" + echo, "HTTP/1.1 400 "},  // not a trusted balancer
        {"127.0.0.1", std::string("\r\n\r\n\0\r\nQUIT\n\x21\x11\x00\x0C", 16) + std::string(12, '\x01') + echo,
         "HTTP/1.1 400 "},
        {"127.0.0.9", "PROXY TCP4 127.0.0.7 127.0.0.1 40000\r\n" + echo, "HTTP/1.1 400 "},
        {"127.0.0.9", "PROXY TCP4 127.0.0.7 127.0.0.1 40", "HTTP/1.1 408 "},  // never finished
    };
    // The cases are: a PROXY line from a sender not in TrustedProxies, a binary header from that
    // sender, a line missing its destination port, and a line that never ends and times out with
    // 408. In each case the logged caller is the connection's own address.
    for (const auto& c : cases) {
        const auto [answer, log] = logged(c.source, c.bytes);
        EXPECT_TRUE(answer.bytes.starts_with(c.status)) << answer.bytes.substr(0, 60);
        EXPECT_TRUE(answer.closed);
        // A single status line shows the request after the header was never run.
        EXPECT_EQ(answers(answer.bytes), 1) << answer.bytes;
        EXPECT_NE(log.find(" " + c.source + " - - "), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace molvanta::web::test
