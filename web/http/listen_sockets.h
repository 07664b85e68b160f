#pragma once

#include <Poco/Net/ServerSocket.h>

#include <optional>

// The listener's sockets on any address of the host.
namespace molvanta::web {

// Any IPv4 address; port 0 lets the system choose. Fails with "Could not
// bind socket. Address and port are already in use." when the port is taken.
Poco::Net::ServerSocket listenIPv4(int port);

// The IPv6 socket takes only IPv6 traffic, so it never clashes with the IPv4
// one; nothing when the host offers no IPv6.
std::optional<Poco::Net::ServerSocket> listenIPv6(int port);

}  // namespace molvanta::web
