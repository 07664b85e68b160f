// [Server] Listen as the listener reads it.
#include "common/listen_addresses.h"

#include <gtest/gtest.h>

namespace molvanta::test {
namespace {

// Entries may be separated by commas, by spaces or by both, and outer spaces are trimmed. A
// bracketed IPv6 host takes a port after the bracket, while a bare ::1 is read as a host with no
// port.
TEST(ListenAddresses, AddressesWithAndWithoutTheirPort) {
    const auto addresses = parseListenAddresses(" 127.0.0.1, 10.0.0.11:8081 [::1]:8082,::1 ");
    ASSERT_EQ(addresses.size(), 4u);
    const struct {
        const char* host;
        std::optional<int> port;
    } expected[] = {{"127.0.0.1", {}}, {"10.0.0.11", 8081}, {"::1", 8082}, {"::1", {}}};
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_EQ(addresses[i].host, expected[i].host);
        EXPECT_EQ(addresses[i].port, expected[i].port);
    }
    // Empty text gives an empty list.
    EXPECT_TRUE(parseListenAddresses("").empty());  // every address
}

TEST(ListenAddresses, AnythingElseIsRefusedByName) {
    // Every case here is refused: a host name, an empty port, a port of 0 or 65536, trailing
    // characters after the port, a broken bracket, an octet over 255, and a semicolon used as a
    // separator.
    for (const char* text : {"localhost", "127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:80x",
                             "[::1", "[::1]8080", "[::1]:", "10.0.0.300", "127.0.0.1;10.0.0.1"}) {
        try {
            parseListenAddresses(text);
            ADD_FAILURE() << text << " was taken";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find("is not an address with an optional port"), std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
}  // namespace molvanta::test
