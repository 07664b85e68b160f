/*
 * Loopback TCP helpers for the host tests. freePort asks the kernel for a port by binding port 0,
 * reads the port back and releases it, so the port is only known free at that moment. canConnect
 * and httpGet both open their connection through connectTo, which can choose the local source
 * address. PortHolder occupies a port with a listening socket until it is destroyed.
 */
#include "test_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace molvanta::host::test {

namespace {

// Builds an IPv4 address from dotted text. The port is put in network byte order, so 8080 is
// stored with its bytes swapped on a little-endian host.
sockaddr_in address(const char* host, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &addr.sin_addr);
    return addr;
}

int connectTo(int port, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto local = address(from, 0);
    const auto addr = address("127.0.0.1", port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto addr = address("0.0.0.0", 0);
    socklen_t size = sizeof addr;
    // Binding to port 0 makes the kernel assign a port, and getsockname reads that port back.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("no free port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool canConnect(int port) {
    const int fd = connectTo(port);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

PortHolder::PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const auto addr = address("0.0.0.0", port);
    // The socket also listens, with a backlog of 1, so the port is held by a real listener rather
    // than a socket that is only bound.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 1) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot hold the port");
    }
}

PortHolder::~PortHolder() {
    ::close(fd_);
}

std::string httpGet(int port, const std::string& target, const std::string& extraHeaders, const char* from) {
    const int fd = connectTo(port, from);
    if (fd < 0) return {};
    // HTTP/1.0 with no keep-alive makes the server close the connection after its answer. Each
    // extra header must end with its own CRLF, and the final CRLF ends the header block.
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: localhost\r\n" + extraHeaders + "\r\n";
    std::string answer;
    // MSG_NOSIGNAL turns a peer that has already closed into an error instead of a SIGPIPE. A
    // partial send yields an empty answer.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        // Reads until end of stream (0) or an error, so the answer includes both headers and body.
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

}  // namespace molvanta::host::test
