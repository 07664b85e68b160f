#include "common/text.h"

#include <gtest/gtest.h>

namespace molvanta {
namespace {

TEST(ReplaceStr, ReplacesLeftToRightWithoutRescanning) {
    struct Case {
        const char *s, *srch, *replace, *expected;
    };
    const Case cases[] = {
        {"a\\b\\c", "\\", "", "abc"},
        {"a\\b", "\\", "\\\\", "a\\\\b"},  // each back-slash doubled once
        {"aaa", "aa", "b", "ba"},
        {"abc", "", "x", "abc"},
        {"", "a", "b", ""},
        {"http:\\/\\/x", "\\", "", "http://x"},
        {"aAa", "a", "x", "xAx"},  // case-sensitive
    };
    for (const auto& c : cases) EXPECT_EQ(ReplaceStr(c.s, c.srch, c.replace), c.expected) << c.s << " / " << c.srch;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(CutToBytes, CutsAtACharacterBoundaryAndEndsWithAnEllipsis) {
    struct Case {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 3, "abc"},                                        // fits: unchanged
        {repeated("a", 1001), 1000, repeated("a", 997) + "…"},    // exactly the column's size
        {repeated("ã", 2001), 4000, repeated("ã", 1998) + "…"},   // never half a character
        {"a€b€", 6, "a…"},                                        // a 3-byte character left out whole
        {"abcd", 2, ""},                                          // no room even for the ellipsis
    };
    for (const auto& c : cases) {
        const auto cut = cutToBytes(c.text, c.maxBytes);
        EXPECT_EQ(cut, c.expected) << c.text.size() << " bytes into " << c.maxBytes;
        EXPECT_LE(cut.size(), c.maxBytes);
    }
}

}  // namespace
}  // namespace molvanta
