/*
 * Runs the socket steps for each Connection. receiveOnce appends whatever the non-blocking socket
 * holds to pending. advance hands pending to the RequestReader, keeps the unused tail, takes the
 * caller named by a PROXY header, starts the head deadline and sends one 100 Continue. sendAll
 * writes an answer, waiting on poll when the socket is full. After an early answer,
 * beginLingeringClose shuts the sending side, and repeated discardPending calls drop what still
 * arrives until a limit or deadline ends it.
 */
#include "web/http/http_connection.h"

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace molvanta::web {

namespace {

using namespace std::chrono_literals;

constexpr auto writeTimeout = 30s;
constexpr std::size_t readChunk = 16 * 1024;
constexpr std::string_view continueLine = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr auto lingeringTime = 30s;
constexpr auto lingeringQuiet = 5s;
constexpr std::size_t lingeringBytes = 64 * 1024 * 1024;

}  // namespace

Connection::~Connection() { ::close(fd); }

Received receiveOnce(Connection& c) {
    char buffer[readChunk];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        c.pending.append(buffer, static_cast<std::size_t>(n));
        return Received::Bytes;
    }
    // EINTR and would-block count as nothing received. An orderly end (n == 0) and every other
    // error both report Closed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Received::Nothing;
    return Received::Closed;
}

void advance(Connection& c, Clock::time_point now, std::chrono::milliseconds headerTimeout) {
    // feed returns how many bytes it consumed and stops at a finished request. For example, if 120
    // bytes are pending and the request uses 100, the last 20 stay as the start of the next
    // request.
    if (!c.pending.empty()) c.pending.erase(0, c.reader.feed(c.pending));
    if (auto caller = c.reader.takeProxiedAddress()) c.remoteAddress = std::move(*caller);
    // max() marks the deadline as unset, so only the first call after the reader starts sets it;
    // later calls keep that value.
    if (c.reader.started() && c.headDeadline == Clock::time_point::max()) c.headDeadline = now + headerTimeout;
    if (c.reader.awaitingContinue() && !c.continueSent) {
        c.continueSent = true;
        [[maybe_unused]] const auto sent =
            ::send(c.fd, continueLine.data(), continueLine.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

bool sendAll(int fd, std::string_view bytes) {
    const auto deadline = Clock::now() + writeTimeout;
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        // The time left is recomputed before each wait, so the 30 seconds cover the whole answer,
        // not each poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fd, POLLOUT, 0};
        // A poll that times out returns 0 and loops back. The next pass then finds no time left
        // and returns false.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) < 0) return false;
    }
    return true;
}

std::string hostOf(const sockaddr_storage& address, socklen_t length) {
    try {
        return Poco::Net::SocketAddress(reinterpret_cast<const sockaddr*>(&address), length).host().toString();
    } catch (const Poco::Exception&) {
        return {};
    }
}

int localPortOf(int fd) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    try {
        return Poco::Net::SocketAddress(reinterpret_cast<const sockaddr*>(&local), length).port();
    } catch (const Poco::Exception&) {
        return 0;
    }
}

void beginLingeringClose(Connection& c, Clock::time_point now) {
    ::shutdown(c.fd, SHUT_WR);
    c.closing = true;
    c.pending.clear();
    c.lingerEnd = now + lingeringTime;
    // closeBy is the earlier of the 30-second end and 5 seconds without a byte. discardPending
    // pushes the quiet part forward but never past lingerEnd.
    c.closeBy = std::min(c.lingerEnd, now + lingeringQuiet);
}

bool discardPending(Connection& c, Clock::time_point now) {
    char buffer[readChunk];
    // At most 16 reads of 16 KiB (256 KiB) per call, so one busy caller returns control to the
    // loop.
    for (int round = 0; round < 16; ++round) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.discarded += static_cast<std::size_t>(n);
        if (c.discarded > lingeringBytes) return false;
        c.closeBy = std::min(c.lingerEnd, now + lingeringQuiet);
    }
    return true;
}

}  // namespace molvanta::web
