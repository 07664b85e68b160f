#pragma once

#include <string>

namespace molvanta::host::test {

// A TCP port that nothing listens on right now.
int freePort();

// True when a TCP connection to 127.0.0.1:port succeeds.
bool canConnect(int port);

// Keeps a port taken by a plain listening socket on every IPv4 address.
class PortHolder {
public:
    explicit PortHolder(int port);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

private:
    int fd_;
};

// Sends one HTTP/1.0 GET to 127.0.0.1:port from the loopback address
// `from` and returns the whole answer (empty when the connection fails).
std::string httpGet(int port, const std::string& target, const std::string& extraHeaders = {},
                    const char* from = "127.0.0.1");

}  // namespace molvanta::host::test
