#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace molvanta {

// Addresses and networks as the settings write them ("127.0.0.1",
// "10.0.0.0/8", "::1", "fd00::/8"), separated by commas or blanks.
// Entries that are not addresses or networks allow nothing.
class AddressList {
public:
    AddressList() = default;
    explicit AddressList(std::string_view text);

    bool contains(const std::string& address) const;
    bool empty() const { return networks_.empty(); }
    // The entries that are neither, as written.
    const std::vector<std::string>& rejected() const { return rejected_; }

private:
    struct Network {
        bool v6 = false;
        std::array<std::uint8_t, 16> bytes{};
        unsigned prefix = 0;
    };
    static std::optional<Network> parseNetwork(const std::string& entry);

    std::vector<Network> networks_;
    std::vector<std::string> rejected_;
};

// An address in its usual text form ("10.1.2.3", "2001:db8::1"), with an
// IPv4 address mapped into IPv6 written as IPv4; nothing when `bytes` is not
// 4 or 16 bytes long.
std::optional<std::string> addressText(std::string_view bytes);

// Whom an address stands for when refusals are counted: an IPv6 caller by
// its /64 ("2001:db8:1:2::/64"), since one host holds a whole /64; an IPv4
// address (mapped ones included) as itself; anything else as written.
std::string addressGroup(const std::string& address);

}  // namespace molvanta
