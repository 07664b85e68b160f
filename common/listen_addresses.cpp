/*
 * Splits a [Server] Listen value into entries and checks each one as an IPv4 or IPv6 address with
 * an optional port. parseListenAddresses cuts the text at commas, blanks and tabs and hands each
 * non-empty piece to entryOf. entryOf separates host and port, validates the host with inet_pton
 * and the port with portOf. It throws std::invalid_argument on the first bad entry.
 */
#include "common/listen_addresses.h"

#include <arpa/inet.h>

#include <charconv>

namespace molvanta {

namespace {

bool isAddress(const std::string& host) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, host.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

std::optional<int> portOf(std::string_view text) {
    int port = 0;
    // from_chars takes no sign or blanks, so "+80" and " 80" fail; so do trailing characters and a
    // port of 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

ListenAddress entryOf(std::string_view entry) {
    const auto invalid = [&] {
        return std::invalid_argument("'" + std::string(entry) +
                                     "' is not an address with an optional port (e.g. 127.0.0.1:8080 or [::1]:8080)");
    };
    ListenAddress address;
    std::string_view port;
    // entry is never empty here, because the caller only passes runs between separators.
    if (entry.front() == '[') {
        const auto close = entry.find(']');
        if (close == std::string_view::npos) throw invalid();
        address.host = entry.substr(1, close - 1);
        const auto rest = entry.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') throw invalid();
        if (!rest.empty()) port = rest.substr(1);
        // Both "[::1]x" and "[::1]:" are rejected; "[::1]" alone means no port.
        if (!rest.empty() && port.empty()) throw invalid();
    } else if (const auto colon = entry.find(':');
               colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        // Exactly one colon means host:port. Two or more fall through to the bare-address branch,
        // so "::1" is IPv6 without a port.
        address.host = entry.substr(0, colon);
        port = entry.substr(colon + 1);
        if (port.empty()) throw invalid();
    } else {
        address.host = entry;  // IPv4 without a port, or a bare IPv6 address
    }
    if (!isAddress(address.host)) throw invalid();
    if (!port.empty() && !(address.port = portOf(port))) throw invalid();
    return address;
}

}  // namespace

std::vector<ListenAddress> parseListenAddresses(std::string_view text) {
    std::vector<ListenAddress> addresses;
    constexpr std::string_view separators = ", \t";
    for (std::size_t from = text.find_first_not_of(separators); from != std::string_view::npos;) {
        const auto end = std::min(text.find_first_of(separators, from), text.size());
        addresses.push_back(entryOf(text.substr(from, end - from)));
        from = text.find_first_not_of(separators, end);
    }
    return addresses;
}

}  // namespace molvanta
