/*
 * Turns settings text into a list of networks, each a family flag, sixteen address bytes and a
 * prefix length, and tests an address against them by comparing its leading bits. It also writes
 * raw address bytes as text and reduces an IPv6 address to its /64. parseAddress is the one parser
 * behind construction, contains and addressGroup, so all three accept exactly what inet_pton
 * accepts.
 */
#include "common/address_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace molvanta {

namespace {

// The address's bytes and whether it is IPv6; nothing when it is no address.
std::optional<std::pair<bool, std::array<std::uint8_t, 16>>> parseAddress(const std::string& text) {
    // Zero-filled, so an IPv4 address fills the first 4 bytes and the other 12 stay zero.
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1) return std::pair{false, bytes};
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1) return std::pair{true, bytes};
    return std::nullopt;
}

bool samePrefix(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b, unsigned prefix) {
    // For prefix 20: the first 2 bytes are compared whole, rest is 4, and byte 2 is masked with
    // 0xF0. For prefix 128, whole is 16 and rest is 0, so the code returns before reading past the
    // array.
    const unsigned whole = prefix / 8;
    if (std::memcmp(a.data(), b.data(), whole) != 0) return false;
    const unsigned rest = prefix % 8;
    if (rest == 0) return true;
    // The shift happens on an int and is then cut to a byte: rest 1 gives 0x80, rest 7 gives 0xFE.
    const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

std::optional<AddressList::Network> AddressList::parseNetwork(const std::string& entry) {
    const auto slash = entry.find('/');
    const auto address = parseAddress(entry.substr(0, slash));
    if (!address) return std::nullopt;
    // Without a slash the entry stands for one host, prefix 32 or 128.
    Network network{address->first, address->second, address->first ? 128u : 32u};
    if (slash != std::string::npos) {
        const auto digits = entry.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const auto prefix = static_cast<unsigned>(std::stoul(digits));
        if (prefix > network.prefix) return std::nullopt;
        network.prefix = prefix;
    }
    return network;
}

AddressList::AddressList(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // A run of separators yields empty entries, which are skipped: "a, b" splits into "a", ""
        // and "b".
        const auto end = text.find_first_of(", \t\r\n", at);
        const std::string entry(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (entry.empty()) continue;
        if (const auto network = parseNetwork(entry)) networks_.push_back(*network);
        else rejected_.push_back(entry);
    }
}

bool AddressList::contains(const std::string& address) const {
    // An empty list allows nothing; a list that holds only rejected entries is empty in the same
    // way.
    if (networks_.empty()) return false;
    const auto parsed = parseAddress(address);
    if (!parsed) return false;
    for (const auto& network : networks_) {
        if (network.v6 == parsed->first && samePrefix(network.bytes, parsed->second, network.prefix)) return true;
    }
    return false;
}

std::optional<std::string> addressText(std::string_view bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    // An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is cut down to its last 4 bytes and written as
    // IPv4.
    if (bytes.size() == 16 && std::memcmp(bytes.data(), mapped, sizeof mapped) == 0) bytes.remove_prefix(12);
    if (bytes.size() == 4) return inet_ntop(AF_INET, bytes.data(), text, sizeof text);
    if (bytes.size() == 16) return inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return std::nullopt;
}

std::string addressGroup(const std::string& address) {
    const auto parsed = parseAddress(address);
    if (!parsed) return address;
    auto bytes = parsed->second;
    const auto text = [&] {
        // The length passed is always 4 or 16, so addressText always yields a value here.
        return *addressText({reinterpret_cast<const char*>(bytes.data()), parsed->first ? 16u : 4u});
    };
    // IPv4 comes back as written, and so does IPv6 whose text holds no ':', which are the mapped
    // addresses written as IPv4.
    if (!parsed->first || text().find(':') == std::string::npos) return text();
    // Keeps the first 8 bytes (64 bits) and zeroes the rest, e.g. "2001:db8:1:2:aa::1" becomes
    // "2001:db8:1:2::/64".
    std::fill(bytes.begin() + 8, bytes.end(), std::uint8_t{0});
    return text() + "/64";
}

}  // namespace molvanta
