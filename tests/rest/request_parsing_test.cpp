#include "rest/request_parsing.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace molvanta::rest {
namespace {

struct BasicCase {
    std::string header;
    std::string user;
    std::string password;
};

TEST(RequestParsing, BasicCredentials) {
    // Any failure gives both fields empty rather than a partial result: a wrong or lower-case
    // scheme, bad Base64, no colon, or an empty user.
    const std::vector<BasicCase> cases = {
        {"Basic YW5hOnNlY3JldA==", "ana", "secret"},          // ana:secret
        {"Basic   YW5hOnNlY3JldA==  ", "ana", "secret"},      // blanks around
        {"Basic YW5hOnA6dw==", "ana", "p:w"},                 // split at the first colon
        {"Basic YW5hOg==", "ana", ""},                        // ana:
        {"Basic OnNlY3JldA==", "", ""},                       // :secret
        {"Basic YW5h", "", ""},                               // ana (no colon)
        {"Basic !!!not base64!!!", "", ""},
        {"basic YW5hOnNlY3JldA==", "", ""},                   // scheme is case-sensitive
        {"Bearer YW5hOnNlY3JldA==", "", ""},
        {"", "", ""},
        {"Basic w6lsaWU6c2VuaGE=", "\xC3\xA9lie", "senha"},   // UTF-8 user
    };
    for (const auto& c : cases) {
        const auto credentials = parseBasicCredentials(c.header);
        EXPECT_EQ(credentials.user, c.user) << c.header;
        EXPECT_EQ(credentials.password, c.password) << c.header;
    }
}

TEST(RequestParsing, PragmaEntries) {
    EXPECT_EQ(headerEntry("dssession=abc", "dssession"), "abc");
    // Entries are comma-separated and blanks around them are ignored. The name matches regardless
    // of case, and an entry whose name only begins with the wanted one does not count.
    EXPECT_EQ(headerEntry("no-cache, dssession = abc ,dssessionexpires=5", "dssession"), "abc");
    EXPECT_EQ(headerEntry("DSSESSION=abc", "dssession"), "abc");
    EXPECT_EQ(headerEntry("dssessionexpires=5", "dssession"), std::nullopt);
    EXPECT_EQ(headerEntry("no-cache", "dssession"), std::nullopt);
    EXPECT_EQ(headerEntry("", "dssession"), std::nullopt);
    // An entry with no value gives an empty string, unlike a missing entry, which gives nullopt.
    EXPECT_EQ(headerEntry("dssession=", "dssession"), "");
}

TEST(RequestParsing, SegmentsKeepEmptiesAndDecodePercent) {
    // Empty segments are kept, a trailing one included. A literal null marks the segment null,
    // while the same word percent-encoded stays text.
    const auto segments = splitSegments("C/M//a%2Fb%20c/null/%6Eull/caf%C3%A9/");
    std::vector<std::string> texts;
    for (const auto& s : segments) texts.push_back(s.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"C", "M", "", "a/b c", "null", "null", "caf\xC3\xA9", ""}));
    EXPECT_TRUE(segments[4].null);
    EXPECT_FALSE(segments[5].null);  // an encoded "null" is text
    EXPECT_FALSE(segments[2].null);

    EXPECT_EQ(splitSegments("a+b").front().text, "a+b");  // no form decoding in paths
    // A '%' not followed by two hex digits throws std::invalid_argument.
    EXPECT_THROW(splitSegments("C/M/%zz"), std::invalid_argument);
    EXPECT_THROW(splitSegments("C/M/50%"), std::invalid_argument);
}

TEST(RequestParsing, Numbers) {
    // The whole text must be one finite decimal number. Blanks, a decimal comma, hex, inf, nan, a
    // doubled sign or an overflowing exponent all give nullopt.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"12", 12.0},     {"-1.5", -1.5}, {"+7", 7.0},         {"1e3", 1000.0}, {"0.25", 0.25},
        {"4711.0", 4711}, {"", {}},       {"abc", {}},         {"12abc", {}},   {" 12", {}},
        {"12 ", {}},      {"1,5", {}},    {"inf", {}},         {"nan", {}},     {"0x10", {}},
        {"+-1", {}},      {"1e999", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseNumber(text), expected) << '"' << text << '"';
}

}  // namespace
}  // namespace molvanta::rest
