/*
 * Implements Oracle-style date and number format models over DateTime and double. A date format is
 * scanned left to right: at each position elementAt tries the element names, separators pass
 * through, and anything else raises ORA-01821. formatDate renders each element. parseDate reads
 * each element into a DateTime, then checks the result by converting it to canonical text and
 * back. formatNumber scales and rounds the value to its digits, fills the integer mask with
 * fillIntegerMask, and adds the sign and fraction.
 */
#include "db/embedded/oracle_formats.h"

#include "common/text.h"
#include "db/value_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace molvanta::db {

namespace {

const char* const monthNames[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                  "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

struct FormatElement {
    const char* name;
    int width;  // digits when read; 0 = not a number
};

// Longest names first, so HH24 wins over HH and MONTH over MON over MM.
const FormatElement elements[] = {{"YYYY", 4}, {"RRRR", 4}, {"HH24", 2}, {"HH12", 2}, {"MONTH", 0}, {"MON", 0},
                                  {"FF3", 3},  {"YY", 2},   {"RR", 2},   {"MM", 2},   {"DD", 2},    {"HH", 2},
                                  {"MI", 2},   {"SS", 2},   {"FF", 9},   {"AM", 0},   {"PM", 0},    {"FM", 0}};

// Names are tried in table order as a case-insensitive prefix at pos, so each longer name must
// come before its prefixes. substr clips at the end of fmt, so a short remainder simply fails to
// match.
const FormatElement* elementAt(const std::string& fmt, std::size_t pos) {
    for (const auto& e : elements)
        if (equalsIgnoringCase(std::string_view(fmt).substr(pos, std::strlen(e.name)), e.name)) return &e;
    return nullptr;
}

bool isSeparator(char c) { return std::strchr(" -/,.;:_", c) != nullptr; }

std::string twoDigits(int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return buf;
}

std::string formatElement(const std::string& name, const DateTime& d) {
    // Hours 0 and 12 both show as 12; hour 13 shows as 1.
    const int hour12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
    if (name == "YYYY" || name == "RRRR") return twoDigits(d.year, 4);
    if (name == "YY" || name == "RR") return twoDigits(d.year % 100, 2);
    if (name == "MM") return twoDigits(d.month, 2);
    if (name == "MON") return std::string(monthNames[d.month - 1]).substr(0, 3);
    if (name == "MONTH") return monthNames[d.month - 1];
    if (name == "DD") return twoDigits(d.day, 2);
    if (name == "HH24") return twoDigits(d.hour, 2);
    if (name == "HH" || name == "HH12") return twoDigits(hour12, 2);
    if (name == "MI") return twoDigits(d.minute, 2);
    if (name == "SS") return twoDigits(d.second, 2);
    // Both always print three digits, although parsing FF accepts up to nine.
    if (name == "FF" || name == "FF3") return twoDigits(d.millisecond, 3);
    if (name == "AM" || name == "PM") return d.hour < 12 ? "AM" : "PM";
    return {};  // FM
}

// Reads at most width digits, so 20240131 against YYYYMMDD splits into 2024, 01 and 31. Finding no
// digit raises ORA-01858.
int readDigits(const std::string& s, std::size_t& pos, int width) {
    int v = 0, n = 0;
    while (pos < s.size() && n < width && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        v = v * 10 + (s[pos++] - '0');
        ++n;
    }
    if (n == 0) throw OracleError("ORA-01858: a non-numeric character was found where a numeric was expected");
    return v;
}

// Fractional seconds read as `digits` digits, kept to the millisecond.
int milliseconds(int value, std::size_t digits) {
    // For example, FF input "5" (one digit) gives 500 ms, and "123456" (six digits) gives 123 ms.
    for (; digits < 3; ++digits) value *= 10;
    for (; digits > 3; --digits) value /= 10;
    return value;
}

void parseElement(const std::string& name, const std::string& s, std::size_t& pos, int width, DateTime& d,
                  bool& pm) {
    if (name == "MON" || name == "MONTH") {
        for (int m = 0; m < 12; ++m) {
            const std::string full = monthNames[m];
            const std::string want = name == "MON" ? full.substr(0, 3) : full;
            if (equalsIgnoringCase(std::string_view(s).substr(pos, want.size()), want)) {
                d.month = m + 1;
                pos += want.size();
                return;
            }
        }
        throw OracleError("ORA-01843: not a valid month");
    }
    if (name == "AM" || name == "PM") {
        // The input's own two letters decide AM or PM, whichever the format names. Anything but PM
        // counts as AM, and two characters are always consumed.
        pm = equalsIgnoringCase(std::string_view(s).substr(pos, 2), "PM");
        pos += 2;
        return;
    }
    if (name == "FM") return;
    const std::size_t start = pos;
    const int v = readDigits(s, pos, width);
    if (name == "YYYY" || name == "RRRR") d.year = v;
    else if (name == "YY" || name == "RR") d.year = v < 50 ? 2000 + v : 1900 + v;
    else if (name == "MM") d.month = v;
    else if (name == "DD") d.day = v;
    else if (name == "HH24" || name == "HH" || name == "HH12") d.hour = v;
    else if (name == "MI") d.minute = v;
    else if (name == "SS") d.second = v;
    else d.millisecond = milliseconds(v, pos - start);
}

// The integer part of a mask filled from the right: unused 9s are blanks,
// a 0 forces zeros from its position on, a group separator shows only
// between digits.
std::string fillIntegerMask(const std::string& mask, const std::string& digits) {
    const auto firstZero = mask.find('0');
    std::string out;
    std::size_t k = digits.size();
    // Works right to left, taking digits from the end. Mask 9,999 gives 1,234 for digits 1234 and
    // four blanks then 5 for digit 5; mask 0,000 gives 0,005 for 5. The result is always as wide
    // as the mask.
    for (std::size_t i = mask.size(); i-- > 0;) {
        const char m = mask[i];
        const bool forced = firstZero != std::string::npos && i >= firstZero;
        if (m == '9' || m == '0') out.insert(out.begin(), k > 0 ? digits[--k] : forced ? '0' : ' ');
        else out.insert(out.begin(), (k > 0 || (firstZero != std::string::npos && i > firstZero)) ? ',' : ' ');
    }
    return out;
}

}  // namespace

std::string formatDate(const DateTime& d, const std::string& fmt) {
    std::string out;
    for (std::size_t i = 0; i < fmt.size();) {
        if (fmt[i] == '"') {
            const auto close = fmt.find('"', i + 1);
            out += fmt.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            i = close == std::string::npos ? fmt.size() : close + 1;
        } else if (const auto* e = elementAt(fmt, i)) {
            out += formatElement(e->name, d);
            i += std::strlen(e->name);
        } else if (isSeparator(fmt[i])) {
            out += fmt[i++];
        } else {
            throw OracleError("ORA-01821: date format not recognized");
        }
    }
    return out;
}

DateTime parseDate(const std::string& s, const std::string& fmt) {
    DateTime d{1, 1, 1, 0, 0, 0, 0};
    bool pm = false;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < fmt.size();) {
        if (const auto* e = elementAt(fmt, i)) {
            parseElement(e->name, s, pos, e->width, d, pm);
            i += std::strlen(e->name);
        } else if (isSeparator(fmt[i])) {
            // A format separator skips at most one separator in the input, of any kind, and none
            // if there is none. So YYYY-MM-DD reads 2024-01-31, 2024/01/31 and 20240131 alike.
            if (pos < s.size() && isSeparator(s[pos])) ++pos;
            ++i;
        } else {
            throw OracleError("ORA-01821: date format not recognized");
        }
    }
    if (pos != s.size()) throw OracleError("ORA-01830: date format picture ends before converting entire input string");
    // Only hours below 12 move, so 12 PM stays noon and 12 AM stays 12.
    if (pm && d.hour < 12) d.hour += 12;
    const auto checked = parseDateText(canonicalDateText(d));
    if (!checked) throw OracleError("ORA-01847: day of month must be between 1 and last day of month");
    return *checked;
}

// Each step zeroes one more unit and returns once fmt names the unit just kept. So MM gives the
// first of the month at midnight. Any other name, including an empty one, raises ORA-01898.
DateTime truncDate(DateTime d, const std::string& fmt) {
    const std::string f = toUpperAscii(fmt);
    d.millisecond = d.second = 0;
    if (f == "MI") return d;
    d.minute = 0;
    if (f == "HH" || f == "HH24") return d;
    d.hour = 0;
    if (f == "DD" || f == "DDD" || f == "J") return d;
    d.day = 1;
    if (f == "MM" || f == "MON" || f == "MONTH") return d;
    d.month = 1;
    if (f == "YYYY" || f == "YEAR" || f == "YY" || f == "Y" || f == "RRRR") return d;
    throw OracleError("ORA-01898: too many precision specifiers");
}

std::string formatNumber(double value, std::string fmt) {
    fmt = toUpperAscii(fmt);
    const bool fm = fmt.starts_with("FM");
    if (fm) fmt.erase(0, 2);
    if (fmt.empty() || fmt.find_first_not_of("90,.GD") != std::string::npos)
        throw OracleError("ORA-01481: invalid number format model");
    for (auto& c : fmt) c = c == 'G' ? ',' : c == 'D' ? '.' : c;
    const auto dot = fmt.find('.');
    const std::string intMask = fmt.substr(0, dot);
    const std::string fracMask = dot == std::string::npos ? "" : fmt.substr(dot + 1);
    const auto places = static_cast<int>(fracMask.size());
    // The absolute value is scaled by 10^places and rounded: 3.456 with 99.99 gives 346, which
    // splits into 3 and 46.
    const double scaled = std::round(*parseNumber(plainDecimal(std::fabs(value) * std::pow(10.0, places))));
    std::string digits = plainDecimal(scaled);
    if (digits.size() <= static_cast<std::size_t>(places)) digits.insert(0, places + 1 - digits.size(), '0');
    std::string integerDigits = digits.substr(0, digits.size() - static_cast<std::size_t>(places));
    std::string fraction = digits.substr(digits.size() - static_cast<std::size_t>(places));
    // A lone 0 before the point is dropped when there is a fraction or the mask has a 0. So 0.5
    // with 9.99 prints .50, and a 0 in the mask supplies any leading zero.
    if (integerDigits == "0" && (places > 0 || intMask.find('0') != std::string::npos)) integerDigits.clear();
    const auto positions = static_cast<std::size_t>(std::count(intMask.begin(), intMask.end(), '9') +
                                                     std::count(intMask.begin(), intMask.end(), '0'));
    // On overflow the whole field is #, one per format character plus one for the sign: 1234 with
    // 99 gives ###.
    if (integerDigits.size() > positions) return std::string(fmt.size() + 1, '#');
    std::string integer = fillIntegerMask(intMask, integerDigits);
    if (fm)
        for (std::size_t i = fracMask.size(); i-- > 0 && fracMask[i] == '9' && fraction.back() == '0';) fraction.pop_back();
    const auto firstShown = integer.find_first_not_of(' ');
    const std::size_t signAt = firstShown == std::string::npos ? integer.size() : firstShown;
    // The sign takes the position just left of the first shown character. Values that round to
    // zero get a space, so -0.001 with 9.99 prints no minus.
    integer.insert(signAt, value < 0 && scaled != 0 ? "-" : " ");
    std::string out = integer + (dot == std::string::npos ? "" : "." + fraction);
    if (fm) out.erase(0, out.find_first_not_of(' '));
    return out;
}

}  // namespace molvanta::db
