#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace molvanta {

// One entry of [Server] Listen: an IPv4 or IPv6 address, and the port to
// bind there when it differs from the listener's own.
struct ListenAddress {
    std::string host;
    std::optional<int> port;
};

// "127.0.0.1, 10.0.0.11:8081, [::1]:8080, ::1", separated by commas or
// spaces; empty text is every address. Fails with std::invalid_argument
// naming the first entry that is not an address with an optional port.
std::vector<ListenAddress> parseListenAddresses(std::string_view text);

}  // namespace molvanta
