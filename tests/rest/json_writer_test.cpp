#include "rest/json_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace molvanta::rest {
namespace {

struct StringCase {
    std::string text;
    std::string written;
};

TEST(JsonWriter, EscapesStringsToPlainAscii) {
    const std::vector<StringCase> cases = {
        {"plain", R"("plain")"},
        {"a/b", R"("a\/b")"},
        {"quote\" back\\slash", R"("quote\" back\\slash")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x01\x1F\x00", 3), R"("\u0001\u001F\u0000")"},
        {"\x7F", "\"\x7F\""},
        {"caf\xC3\xA9", R"("caf\u00E9")"},
        {"\xE2\x82\xAC", R"("\u20AC")"},
        {"\xEF\xBF\xBF", R"("\uFFFF")"},
        {"\xF0\x9F\x98\x80", R"("\uD83D\uDE00")"},
        {"\xF4\x8F\xBF\xBF", R"("\uDBFF\uDFFF")"},
        // invalid UTF-8: a lone continuation byte, a cut sequence, an
        // overlong slash, an encoded surrogate
        {"a\x80z", R"("a\uFFFDz")"},
        {"\xC3", R"("\uFFFD")"},
        {"\xC0\xAF", R"("\uFFFD\uFFFD")"},
        {"\xED\xA0\x80", R"("\uFFFD\uFFFD\uFFFD")"},
        // never markup, in an answer labelled text/html
        {"<svg onload=alert(1)> & </script>", R"("\u003csvg onload=alert(1)\u003e \u0026 \u003c\/script\u003e")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteJson(c.text), c.written) << c.written;
        // A string value written through writeJson must match quoteJson exactly.
        EXPECT_EQ(writeJson(Json(c.text)), c.written) << c.written;
        // Parsing the escaped markup gives back the original text, so the escaping changes only
        // the form.
        if (c.text.find('<') != std::string::npos) EXPECT_EQ(Json::parse(c.written), c.text);  // the same text
    }
    // Object keys are escaped the same way as values.
    EXPECT_EQ(writeJson(Json{{"<b>", "&"}}), R"({"\u003cb\u003e":"\u0026"})");
}

TEST(JsonWriter, WritesCompactValuesInMemberOrder) {
    Json value = Json::object();
    value["z"] = 1;
    value["a/b"] = Json::array({true, false, nullptr, "x"});
    value["n"] = Json::object();
    value["e"] = Json::array();
    // Members come out in insertion order, not sorted: "z" comes before "a/b".
    EXPECT_EQ(writeJson(value), R"({"z":1,"a\/b":[true,false,null,"x"],"n":{},"e":[]})");
}

TEST(JsonWriter, WritesNumbersExactly) {
    EXPECT_EQ(writeJson(Json(std::int64_t{-42})), "-42");
    EXPECT_EQ(writeJson(Json(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    // A whole-valued double is written with no decimal point, and NaN, which JSON cannot hold,
    // becomes null.
    EXPECT_EQ(writeJson(Json(4711.0)), "4711");
    EXPECT_EQ(writeJson(Json(0.1)), "0.1");
    EXPECT_EQ(writeJson(Json(-1.5e-7)), "-1.5e-07");
    EXPECT_EQ(writeJson(Json(std::numeric_limits<double>::quiet_NaN())), "null");
    const double third = 1.0 / 3.0;
    // For one third the written digits must read back as the same double, so enough digits are
    // written to round-trip.
    EXPECT_EQ(std::stod(writeJson(Json(third))), third);
}

}  // namespace
}  // namespace molvanta::rest
