/*
 * Table-driven checks of three text helpers. ReplaceStr replaces matches left to right without
 * rescanning what it inserted. cutToBytes shortens UTF-8 to a byte budget at a character boundary
 * and ends it with an ellipsis. utf8FromOutside turns UTF-8, cp1252 or ISO-8859-1 bytes into valid
 * UTF-8.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace molvanta {
namespace {

TEST(ReplaceStr, ReplacesLeftToRightWithoutRescanning) {
    struct Case {
        const char *s, *srch, *replace, *expected;
    };
    // In aaa, the search for aa resumes after the first match, giving ba. An empty search text
    // leaves the input unchanged.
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

// Builds long inputs for the byte-budget cases.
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
    // The ellipsis is 3 bytes. 1001 a's into 1000 bytes keep 997 a's plus the ellipsis, exactly
    // 1000. Each ã is 2 bytes, so 4000 bytes leave 3997 for text, room for 1998 whole characters.
    // For a€b€ into 6 bytes, only a is kept, because a€ plus the ellipsis would need 7. A budget
    // under 3 bytes gives empty text.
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
        // The byte limit is checked for every case, the empty result included.
        EXPECT_LE(cut.size(), c.maxBytes);
    }
}

TEST(Utf8FromOutside, AnswersBecomeValidUtf8) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string bytes, expected;
    };
    // The cases named truncated, lone continuation, overlong and surrogate contain bytes that do
    // not form a valid UTF-8 sequence. Each such byte comes out as one single-byte character,
    // while NUL bytes become U+FFFD.
    const Case cases[] = {
        {"UTF-8 stays", "Usuário já cadastrado €", "Usuário já cadastrado €"},
        {"ASCII stays", "{\"status\":\"ok\"}", "{\"status\":\"ok\"}"},
        {"cp1252 letters", "Usu\xE1rio j\xE1 cadastrado", "Usuário já cadastrado"},
        {"cp1252 punctuation", "\x93" "aspas\x94 \x80 10 \x96 \x85", "“aspas” € 10 – …"},
        {"ISO-8859-1", "Integra\xE7\xE3o \xC1GUA \xBA \xFF", "Integração ÁGUA º ÿ"},
        {"bytes cp1252 leaves undefined", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
        {"truncated sequence at the end", "Integração\xC3", "IntegraçãoÃ"},
        {"truncated sequence inside", "a\xE2\x82" "b", "aâ‚b"},
        {"lone continuation byte", "a\xA9" "b", "a©b"},
        {"UTF-8 and cp1252 mixed", "S\xC3\xA3o Jos\xE9", "São José"},
        {"overlong form", "\xC0\xAF", "À¯"},
        {"surrogate", "\xED\xA0\x80", "í\u00A0€"},
        {"NUL bytes", "a\0b\0"s, "a\uFFFDb\uFFFD"},
        {"empty", "", ""},
    };
    // Feeding each expected output back in must change nothing, so valid UTF-8 in these cases is
    // not read again as a single-byte encoding.
    for (const auto& c : cases) {
        EXPECT_EQ(utf8FromOutside(c.bytes), c.expected) << c.what;
        // Read again, the text stays as it is.
        EXPECT_EQ(utf8FromOutside(c.expected), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace molvanta
