/*
 * Tests ReplaceStr, which replaces matches left to right without looking again at text it has
 * already replaced, and getTempDir, which uses TMPDIR or falls back to /tmp, always ends with a
 * slash, and throws std::runtime_error when the path is too long.
 */
#include "db/u_vorteq.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace molvanta::db {
namespace {

TEST(ReplaceStr, ReplacesLeftToRightWithoutRescanning) {
    struct Case {
        const char *s, *srch, *replace, *expected;
    };
    // In "aaa" with search "aa", the first two letters become "b" and scanning resumes at the
    // third "a", which cannot match alone, so the result is "ba". An empty search string leaves
    // the text unchanged.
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

TEST(GetTempDir, EndsWithASeparatorAndRefusesOverlongPaths) {
    // TMPDIR is saved first and restored at the end, so this test does not change the environment
    // seen by later tests in the same process.
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    unsetenv("TMPDIR");
    EXPECT_EQ(getTempDir(), "/tmp/");
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(getTempDir(), "/var/tmp/");
    setenv("TMPDIR", ("/" + std::string(300, 'x')).c_str(), 1);
    EXPECT_THROW(getTempDir(), std::runtime_error);
    if (saved) setenv("TMPDIR", previous.c_str(), 1);
    else unsetenv("TMPDIR");
}

}  // namespace
}  // namespace molvanta::db
