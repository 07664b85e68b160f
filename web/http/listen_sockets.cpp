/*
 * Opens the listening sockets and turns each binding failure into a std::runtime_error. Every
 * function binds first and then listens with a backlog of 1024. An address already in use is
 * reported with one fixed message, and any other Poco failure with its display text. The IPv6
 * socket is optional and takes only IPv6 traffic, and a configured address picks IPv4 or IPv6
 * binding from its own family.
 */
#include "web/http/listen_sockets.h"

#include "common/settings.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace molvanta::web {

namespace {

constexpr const char* portInUseMessage = "Could not bind socket. Address and port are already in use.";
constexpr int listenBacklog = 1024;

// Either the errno code or the message text marks the address as taken.
bool addressInUse(const Poco::Exception& error) {
    return error.code() == EADDRINUSE || error.message().find("already in use") != std::string::npos;
}

[[noreturn]] void throwBindError(const Poco::Exception& error) {
    if (addressInUse(error)) throw std::runtime_error(portInUseMessage);
    throw std::runtime_error("Could not bind socket: " + error.displayText());
}

}  // namespace

Poco::Net::ServerSocket listenIPv4(int port) {
    Poco::Net::ServerSocket socket;
    try {
        // The flags after the address reuse the address but not the port.
        socket.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(Poco::Net::IPAddress::IPv4),
                                             static_cast<Poco::UInt16>(port)),
                    true, false);
        socket.listen(listenBacklog);
    } catch (const Poco::Exception& error) {
        throwBindError(error);
    }
    return socket;
}

std::optional<Poco::Net::ServerSocket> listenIPv6(int port) {
    if (!Poco::Net::Socket::supportsIPv6()) return std::nullopt;
    Poco::Net::ServerSocket socket;
    try {
        socket.bind6(Poco::Net::SocketAddress(Poco::Net::IPAddress(Poco::Net::IPAddress::IPv6),
                                              static_cast<Poco::UInt16>(port)),
                     true, false, true);
        socket.listen(listenBacklog);
    } catch (const Poco::Exception& error) {
        // Only a taken port stops the start; any other IPv6 failure leaves the listener on IPv4
        // alone.
        if (addressInUse(error)) throwBindError(error);
        return std::nullopt;
    }
    return socket;
}

std::vector<ListenAddress> configuredListenAddresses() {
    try {
        return parseListenAddresses(readSetting("Server", "Listen", ""));
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error(std::string("config.ini: [Server] Listen: ") + error.what());
    }
}

Poco::Net::ServerSocket listenAt(const ListenAddress& address, int port) {
    Poco::Net::ServerSocket socket;
    try {
        // An entry without its own port takes `port`: host ::1 with no port and `port` 8080 binds
        // [::1]:8080.
        const Poco::Net::SocketAddress where(address.host, static_cast<Poco::UInt16>(address.port.value_or(port)));
        if (where.family() == Poco::Net::AddressFamily::IPv6) {
            socket.bind6(where, true, false, true);
        } else {
            socket.bind(where, true, false);
        }
        socket.listen(listenBacklog);
    } catch (const Poco::Exception& error) {
        throwBindError(error);
    }
    return socket;
}

}  // namespace molvanta::web
