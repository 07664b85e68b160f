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

}  // namespace
}  // namespace molvanta
