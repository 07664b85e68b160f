/*
 * Converts DateTime values and doubles to and from the text forms they take when they travel as
 * strings. parseDateText reads the date part with readInt and expect, both of which advance pos
 * only on success, then hands the rest to readTime and checks the calendar with valid.
 * canonicalDateText writes the matching sortable form, and plainDecimal and parseNumber do the
 * same for numbers.
 */
#include "db/value_text.h"

#include <cctype>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace molvanta::db {

namespace {

bool readInt(std::string_view text, std::size_t& pos, std::size_t digits, int& out) {
    // Exactly `digits` digits are required; a short or non-digit field fails without moving pos.
    if (pos + digits > text.size()) return false;
    int v = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[pos + i];
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + (c - '0');
    }
    pos += digits;
    out = v;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool valid(const DateTime& d) {
    // The month range is tested before daysInMonth is called, which keeps its table index month -
    // 1 in range.
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= daysInMonth(d.year, d.month) && d.hour < 24 &&
           d.minute < 60 && d.second < 60 && d.millisecond < 1000;
}

// " HH:MM[:SS[.mmm]]" after the date part; nothing at all is midnight.
bool readTime(std::string_view text, std::size_t pos, DateTime& d) {
    if (pos == text.size()) return true;
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    ++pos;
    if (!readInt(text, pos, 2, d.hour) || !expect(text, pos, ':') || !readInt(text, pos, 2, d.minute)) return false;
    if (expect(text, pos, ':') && !readInt(text, pos, 2, d.second)) return false;
    if (expect(text, pos, '.')) {
        std::size_t start = pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos;
        std::string ms(text.substr(start, pos - start));
        if (ms.empty()) return false;
        // The fraction is padded or cut to three digits: .5 gives 500 milliseconds and .1234 gives
        // 123.
        ms.resize(3, '0');
        d.millisecond = std::stoi(ms);
    }
    // Anything left after the time makes the whole text invalid.
    return pos == text.size();
}

}  // namespace

std::string canonicalDateText(const DateTime& v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year, v.month, v.day);
    std::string out = buf;
    // Midnight writes no time part, and whole seconds write no fraction: hour 9 and minute 5 add
    // 09:05:00 after the date.
    if (v.hour || v.minute || v.second || v.millisecond) {
        std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", v.hour, v.minute, v.second);
        out += buf;
        if (v.millisecond) {
            std::snprintf(buf, sizeof buf, ".%03d", v.millisecond);
            out += buf;
        }
    }
    return out;
}

std::optional<DateTime> parseDateText(std::string_view text) {
    DateTime d;
    d.hour = d.minute = d.second = d.millisecond = 0;
    std::size_t pos = 0;
    // The form is chosen by a dash at index 4; the size test keeps that index in range.
    const bool iso = text.size() >= 10 && text[4] == '-';
    const bool ok = iso ? readInt(text, pos, 4, d.year) && expect(text, pos, '-') && readInt(text, pos, 2, d.month) &&
                              expect(text, pos, '-') && readInt(text, pos, 2, d.day)
                        : readInt(text, pos, 2, d.day) && expect(text, pos, '/') && readInt(text, pos, 2, d.month) &&
                              expect(text, pos, '/') && readInt(text, pos, 4, d.year);
    if (!ok || !readTime(text, pos, d) || !valid(d)) return std::nullopt;
    return d;
}

std::string plainDecimal(double value) {
    // Zero returns early, which also keeps log10 below from seeing 0.
    if (value == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    if (std::string_view(buf).find('e') == std::string_view::npos) return buf;
    // Large or tiny magnitudes: write the 15 digits out without an exponent.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
    // decimals leaves 15 significant digits: 1.5e-7 has exponent -7, so it is printed with 21
    // decimals and then stripped of trailing zeros to 0.00000015.
    const int decimals = std::max(0, 14 - exponent);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    std::string out = buf;
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') out.pop_back();
    }
    return out;
}

std::optional<double> parseNumber(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    // std::from_chars rejects a leading plus sign, so it is dropped here.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // Partial parses, empty text, overflow, infinities and NaN all give nullopt.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace molvanta::db
