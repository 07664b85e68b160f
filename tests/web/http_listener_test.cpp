// Start, stop and the sockets of the listener.
#include "web_test_support.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace molvanta::web::test {
namespace {

// Turns a start failure into its message text so a test can compare it with EXPECT_EQ instead of
// aborting on the exception; a start that does not throw yields "started", which then fails that
// comparison visibly.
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
    socket.sendBytes(request.data(), static_cast<int>(request.size()));
    std::string answer;
    char buffer[4096];
    // Stops once the header block has ended and the body ends with "null", which fits only the
    // bare answer of Nothing under /api; a read of zero or fewer bytes ends the loop with whatever
    // arrived.
    while (answer.find("\r\n\r\n") == std::string::npos || !answer.ends_with("null")) {
        const int n = socket.receiveBytes(buffer, sizeof buffer);
        if (n <= 0) break;
        answer.append(buffer, n);
    }
    return answer;
}

// Binds ::1 on an ephemeral port to learn whether this host has IPv6; any Poco exception counts as
// no, and the caller then skips.
bool ipv6Available() {
    try {
        Poco::Net::ServerSocket probe;
        // The last argument asks for an IPv6-only socket, so the probe tests IPv6 alone and not a
        // dual-stack fallback.
        probe.bind6(Poco::Net::SocketAddress("::1", 0), true, false, true);
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

using Listener = WebServerTest;

TEST_F(Listener, StartWhenActiveKeepsTheFirstBinding) {
    const int first = port();
    // Picks a neighbouring port within the 16-bit range, for example 65535 gives 65534 and 8080
    // gives 8081; the second start must ignore it because the listener is already active.
    listener_.setDefaultPort(first == 65535 ? first - 1 : first + 1);
    listener_.start();
    EXPECT_TRUE(listener_.active());
    EXPECT_EQ(port(), first);
    EXPECT_EQ(get("/").status, 200);
}

TEST_F(Listener, StopThenStartOnTheSamePort) {
    const int first = port();
    EXPECT_EQ(get("/").status, 200);
    listener_.stop();
    EXPECT_FALSE(listener_.active());
    // After stop the port reads 0 and a request fails because nothing listens; restarting on the
    // old port then checks that the closed socket gave it up.
    EXPECT_EQ(port(), 0);
    EXPECT_THROW(get("/"), Poco::Exception);

    listener_.setDefaultPort(first);
    listener_.start();
    EXPECT_EQ(port(), first);
    EXPECT_EQ(get("/").status, 200);
}

TEST_F(Listener, PortInUseLeavesTheListenerInactive) {
    HttpListener second;
    second.setDefaultPort(port());
    EXPECT_EQ(startError(second), "Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(second.active());
    EXPECT_EQ(get("/").status, 200);
}

TEST(ListenerBinding, IPv6PortInUseClosesTheIPv4SocketToo) {
    if (!ipv6Available()) GTEST_SKIP() << "no IPv6 on this host";
    Poco::Net::ServerSocket taken;
    taken.bind6(Poco::Net::SocketAddress("::", 0), true, false, true);
    taken.listen();
    const auto port = taken.address().port();

    HttpListener listener;
    listener.setDefaultPort(port);
    EXPECT_EQ(startError(listener), "Could not bind socket. Address and port are already in use.");
    EXPECT_FALSE(listener.active());
    Poco::Net::ServerSocket v4;
    EXPECT_NO_THROW(v4.bind(Poco::Net::SocketAddress("0.0.0.0", port), false));
}

TEST_F(Listener, StopClosesKeptAliveConnections) {
    // The Nothing call is answered without Connection: close, so the server keeps this connection
    // open and idle when stop runs.
    Poco::Net::StreamSocket socket(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port())));
    const auto answer = rawExchange(socket, "GET /api/rest/TWebTest/Nothing HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    ASSERT_EQ(answer.find("Connection: close"), std::string::npos) << answer;

    listener_.stop();
    char byte = 0;
    // A read that stays blocked for 30 s throws a timeout out of the test; end of stream (0) or a
    // reset both count as the server closing the connection.
    socket.setReceiveTimeout(Poco::Timespan(30, 0));
    int received = -1;
    try {
        received = socket.receiveBytes(&byte, 1);
    } catch (const Poco::Net::ConnectionResetException&) {
        received = 0;
    }
    EXPECT_EQ(received, 0);
}

// The caller is held inside Block at blockGate while stop runs on its own thread, and stop must
// not return before the gate opens. The reply itself is not checked; -1 only marks a connection
// closed under the call.
TEST_F(Listener, StopWaitsForTheRequestInProgress) {
    Reply reply;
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
    // Gives a stop that did not wait for the handler time to set the flag before it is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(stopped);
    blockGate().open();
    stopper.join();
    caller.join();
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace molvanta::web::test
