#pragma once

#include "web/http/http_request_reader.h"

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

// A caller's connection as the listener reads and writes it.
namespace molvanta::web {

using Clock = std::chrono::steady_clock;

struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool requestRead() const {
        return reader.state() == RequestReader::State::Complete || reader.state() == RequestReader::State::Refused;
    }
    bool expired(Clock::time_point now) const {
        return now >= headDeadline || (!reader.started() && now >= idleDeadline);
    }

    const int fd;
    std::string remoteAddress;
    int localPort = 0;
    std::string pending;  // received, not yet given to the reader (a next request)
    RequestReader reader;
    Clock::time_point headDeadline = Clock::time_point::max();
    Clock::time_point idleDeadline = Clock::time_point::max();
    Clock::time_point drainQuietUntil = Clock::time_point::max();
    bool continueSent = false;
    // Lingering close: answered, sending side shut, the rest read and dropped.
    bool closing = false;
    Clock::time_point lingerEnd = Clock::time_point::max();
    Clock::time_point closeBy = Clock::time_point::max();
    std::size_t discarded = 0;
};

using ConnectionPtr = std::unique_ptr<Connection>;

enum class Received { Bytes, Nothing, Closed };

// Adds to `pending` what the socket holds, without waiting.
Received receiveOnce(Connection& c);

// Gives the received bytes to the reader; the head's time-out starts with
// the first byte of a request on a kept-alive connection.
void advance(Connection& c, Clock::time_point now, std::chrono::milliseconds headerTimeout);

// False when the caller is gone or takes no bytes for 30 seconds.
bool sendAll(int fd, std::string_view bytes);

// A connection closed after an early answer (a refusal before the whole
// request was read) is read and its bytes dropped for up to 30 seconds (5
// without a byte) and 64 MiB, so the caller's unsent bytes do not turn into
// a reset that destroys the answer. This shuts the sending side: the
// caller reads the answer, then the end.
void beginLingeringClose(Connection& c, Clock::time_point now);

// Drops what the caller sent since; false once the connection may close:
// the caller closed too, it failed, or it sent more than the limit.
bool discardPending(Connection& c, Clock::time_point now);

// The address as text; empty when it cannot be read.
std::string hostOf(const sockaddr_storage& address, socklen_t length);

// The port the connection came in on; 0 when unknown.
int localPortOf(int fd);

}  // namespace molvanta::web
