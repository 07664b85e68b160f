// Oracle's date and number format models as plain functions: no database.
#include "db/embedded/oracle_formats.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using molvanta::db::DateTime;
using molvanta::db::OracleError;

// The seventh field prints as ".007" under SS.FF3 below.
const DateTime birth{1990, 1, 5, 13, 45, 10, 7};

// The Oracle error number a call fails with, or "" when it succeeds.
std::string oraCode(const std::function<void()>& call) {
    // The first nine characters of the message are the code, as in "ORA-01821"; other exception
    // types pass through.
    try {
        call();
    } catch (const OracleError& e) {
        return std::string(e.what()).substr(0, 9);
    }
    return {};
}

TEST(OracleFormats, DatesAreWrittenElementByElement) {
    struct Case {
        DateTime date;
        const char* format;
        const char* text;
    };
    // Format elements may be lower case; RR prints two year digits; FM drops MONTH's padding; hour
    // 13 under HH prints 01 PM and midnight under HH12 prints 12 AM; quoted text is copied as it
    // is.
    const std::vector<Case> cases = {
        {birth, "DD/MM/YYYY HH24:MI:SS", "05/01/1990 13:45:10"},
        {birth, "yyyy-mm-dd", "1990-01-05"},
        {birth, "DD MON RR", "05 JAN 90"},
        {birth, "FMMONTH", "JANUARY"},
        {birth, "HH:MI AM", "01:45 PM"},
        {DateTime{2024, 12, 1, 0, 5, 0, 0}, "HH12:MI PM", "12:05 AM"},
        {birth, "SS.FF3", "10.007"},
        {birth, "\"dia\" DD", "dia 05"},
    };
    for (const auto& c : cases) EXPECT_EQ(molvanta::db::formatDate(c.date, c.format), c.text) << c.format;
    // QQ is not a format element, so the format itself is refused.
    EXPECT_EQ(oraCode([] { molvanta::db::formatDate(birth, "DD/QQ"); }), "ORA-01821");
}

TEST(OracleFormats, DatesAreReadBackAndChecked) {
    struct Case {
        const char* text;
        const char* format;
        DateTime date;
    };
    // Month names are read in any case; "24" under RR gives 2024 and "75" under YY gives 1975;
    // 01:30 PM gives hour 13; 29 February is accepted in 2024.
    const std::vector<Case> cases = {
        {"05/01/1990 13:45:10", "DD/MM/YYYY HH24:MI:SS", {1990, 1, 5, 13, 45, 10, 0}},
        {"10-mar-24", "DD-MON-RR", {2024, 3, 10, 0, 0, 0, 0}},
        {"10-MARCH-75", "DD-MONTH-YY", {1975, 3, 10, 0, 0, 0, 0}},
        {"05/01/1990 01:30 PM", "DD/MM/YYYY HH:MI AM", {1990, 1, 5, 13, 30, 0, 0}},
        {"29/02/2024", "DD/MM/YYYY", {2024, 2, 29, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(molvanta::db::parseDate(c.text, c.format), c.date) << c.text;

    // Each entry holds text and format joined by '|', split at the bar below.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"31/02/2024|DD/MM/YYYY", "ORA-01847"},  // no such day
        {"05/01/1990x|DD/MM/YYYY", "ORA-01830"},  // text left over
        {"aa/01/1990|DD/MM/YYYY", "ORA-01858"},
        {"05-XYZ-90|DD-MON-RR", "ORA-01843"},
        {"05/01/1990|DD/QQ", "ORA-01821"},
    };
    for (const auto& [input, code] : refused) {
        const auto bar = input.find('|');
        EXPECT_EQ(oraCode([&] { molvanta::db::parseDate(input.substr(0, bar), input.substr(bar + 1)); }), code) << input;
    }
}

TEST(OracleFormats, DatesTruncateToTheNamedUnit) {
    const DateTime d{2024, 5, 17, 13, 45, 10, 500};
    // Each unit clears every smaller field; for example MONTH turns 17 May 13:45:10.500 into 1 May
    // 00:00:00.
    const std::vector<std::pair<const char*, DateTime>> cases = {
        {"MI", {2024, 5, 17, 13, 45, 0, 0}},  {"HH24", {2024, 5, 17, 13, 0, 0, 0}},
        {"dd", {2024, 5, 17, 0, 0, 0, 0}},    {"MONTH", {2024, 5, 1, 0, 0, 0, 0}},
        {"YYYY", {2024, 1, 1, 0, 0, 0, 0}},
    };
    for (const auto& [format, truncated] : cases) EXPECT_EQ(molvanta::db::truncDate(d, format), truncated) << format;
    // Q is not accepted as a unit and fails with ORA-01898.
    EXPECT_EQ(oraCode([&] { molvanta::db::truncDate(d, "Q"); }), "ORA-01898");
}

TEST(OracleFormats, NumbersFillTheirMask) {
    struct Case {
        double value;
        const char* format;
        const char* text;
    };
    // Without FM one leading position is kept for the sign, as in " 1,234,567" and " 007"; G and D
    // give ',' and '.'; FM also drops trailing zeros, so 1.5 stays "1.5"; 2.675 rounds up to 2.68;
    // 123 needs three digits but "99" has two, so the result is all '#'.
    const std::vector<Case> cases = {
        {1234.5, "FM9G990D00", "1,234.50"},
        {1234567, "9,999,999", " 1,234,567"},
        {-0.5, "990.99", "  -0.50"},
        {-0.001, "990.99", "   0.00"},  // rounds to zero: no sign
        {7, "000", " 007"},
        {5, "999", "   5"},
        {1.5, "FM990.99", "1.5"},
        {2.675, "9.99", " 2.68"},
        {123, "99", "###"},  // does not fit
    };
    for (const auto& c : cases) EXPECT_EQ(molvanta::db::formatNumber(c.value, c.format), c.text) << c.format;
    // An unknown element, an empty mask and FM with nothing after it are each refused with
    // ORA-01481.
    for (const char* bad : {"99X", "", "FM"})
        EXPECT_EQ(oraCode([&] { molvanta::db::formatNumber(1, bad); }), "ORA-01481") << bad;
}

}  // namespace
