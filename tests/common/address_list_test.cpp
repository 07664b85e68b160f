// Who may name another address (the PROXY header) and whom a refusal is
// counted against.
#include "common/address_list.h"

#include <gtest/gtest.h>

namespace molvanta {
namespace {

// Each case builds a fresh AddressList, and a failure prints the list and the address.
TEST(AddressList, ContainsExactlyTheAddressesAndNetworksWritten) {
    struct Case {
        const char* list;
        const char* address;
        bool contained;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.2", false},
        {"10.0.0.0/8", "10.255.1.2", true},
        {"10.0.0.0/8", "11.0.0.1", false},
        {"192.168.1.128/25", "192.168.1.200", true},
        {"192.168.1.128/25", "192.168.1.127", false},
        {"0.0.0.0/0", "203.0.113.9", true},
        {"0.0.0.0/0", "::1", false},  // an IPv4 network holds no IPv6 address
        {"::1", "::1", true},
        {"::1", "127.0.0.1", false},
        {"fd00::/8", "fd12:3456::1", true},
        {"fd00::/8", "fe80::1", false},
        {"2001:db8::/33", "2001:db8:7fff::1", true},
        {"2001:db8::/33", "2001:db8:8000::1", false},
        {"127.0.0.1, 10.0.0.0/8\t::1", "10.1.1.1", true},  // commas and blanks both separate
        {"127.0.0.1,,  ::1", "::1", true},
        {"", "127.0.0.1", false},
        {"127.0.0.1", "", false},
        {"127.0.0.1", "localhost", false},
        // Entries that are no address allow nothing, and do not widen anything else.
        {"localhost", "127.0.0.1", false},
        {"10.0.0.0/33", "10.0.0.1", false},
        {"10.0.0.0/", "10.0.0.1", false},
        {"10.0.0.0/x", "10.0.0.1", false},
        {"10.0.0.0/-1", "10.0.0.1", false},
        {"::/129", "::1", false},
        {"10.0.0.0/8/8", "10.0.0.1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressList(c.list).contains(c.address), c.contained) << "[" << c.list << "] " << c.address;
    }
}

TEST(AddressList, KeepsTheEntriesItCouldNotReadForTheCheck) {
    const AddressList list("127.0.0.1 localhost 10.0.0.0/40 ::1");
    EXPECT_FALSE(list.empty());
    // Unreadable entries are kept in the order written. The list is not empty while one good entry
    // remains, but a list of only bad entries counts as empty.
    EXPECT_EQ(list.rejected(), (std::vector<std::string>{"localhost", "10.0.0.0/40"}));
    EXPECT_TRUE(AddressList("localhost").empty());
}

TEST(AddressGroup, IPv6CountsByItsSlash64AndEverythingElseAsItself) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.1.2.3", "10.1.2.3"},
        {"::ffff:10.1.2.3", "10.1.2.3"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::9", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto& [address, group] : cases) EXPECT_EQ(addressGroup(address), group) << address;
}

}  // namespace
}  // namespace molvanta
