#pragma once

#include "common/listen_addresses.h"

#include <Poco/Net/ServerSocket.h>

#include <optional>
#include <vector>

// The listener's sockets: on any address of the host, or on those of
// [Server] Listen.
namespace molvanta::web {

// Any IPv4 address; port 0 lets the system choose. Fails with "Could not
// bind socket. Address and port are already in use." when the port is taken.
Poco::Net::ServerSocket listenIPv4(int port);

// The IPv6 socket takes only IPv6 traffic, so it never clashes with the IPv4
// one; nothing when the host offers no IPv6.
std::optional<Poco::Net::ServerSocket> listenIPv6(int port);

// [Server] Listen, read now; empty for every address. Fails naming the
// setting when it holds something other than addresses.
std::vector<ListenAddress> configuredListenAddresses();

// One entry of [Server] Listen, on its own port or `port`; an IPv6 socket
// takes only IPv6 traffic.
Poco::Net::ServerSocket listenAt(const ListenAddress& address, int port);

}  // namespace molvanta::web
