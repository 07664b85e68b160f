/*
 * Writes dates, times and numbers as text according to regional settings read from configuration.
 * Exact decimals and doubles share one split-and-join step. The digits are divided into sign,
 * integer and fraction, leading integer zeros and trailing fraction zeros are dropped, and the
 * parts are rejoined with the configured decimal separator. Both kinds of value therefore come out
 * in the same layout.
 */
#include "industrial/regional_format.h"

#include "common/settings.h"
#include "common/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace molvanta::industrial {

namespace {

std::string twoDigits(int value) {
    char text[8];
    // Pads to at least two digits, e.g. 7 -> "07".
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string fourDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", value);
    return text;
}

// "-0012.3400" -> sign "-", integer "12", fraction "34".
struct DecimalParts {
    bool negative = false;
    std::string integer;
    std::string fraction;
};

DecimalParts splitDecimal(const std::string& digits) {
    DecimalParts parts;
    std::string text = digits;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        parts.negative = text.front() == '-';
        text.erase(0, 1);
    }
    const auto point = text.find('.');
    parts.integer = text.substr(0, point);
    if (point != std::string::npos) parts.fraction = text.substr(point + 1);
    // For an all-zero integer find_first_not_of gives npos; min clamps it so the whole text is
    // erased, and the empty check below restores a single "0".
    parts.integer.erase(0, std::min(parts.integer.find_first_not_of('0'), parts.integer.size()));
    // For an empty or all-zero fraction find_last_not_of returns npos, and npos + 1 wraps to 0, so
    // everything is erased.
    parts.fraction.erase(parts.fraction.find_last_not_of('0') + 1);
    if (parts.integer.empty()) parts.integer = "0";
    return parts;
}

std::string joinDecimal(const DecimalParts& parts, const std::string& separator) {
    // Zero in any spelling, e.g. "-0.00", splits to integer "0" with an empty fraction and prints
    // as "0" without its minus sign.
    const bool zero = parts.integer == "0" && parts.fraction.empty();
    std::string text = (parts.negative && !zero) ? "-" : "";
    text += parts.integer;
    if (!parts.fraction.empty()) text += separator + parts.fraction;
    return text;
}

}  // namespace

RegionalSettings RegionalSettings::fromConfig() {
    RegionalSettings settings;
    // Any text other than MDY or YMD, case aside, keeps DMY.
    const auto order = toUpperAscii(readSetting("Regional", "DateOrder", "DMY"));
    if (order == "MDY") settings.dateOrder = DateOrder::MDY;
    if (order == "YMD") settings.dateOrder = DateOrder::YMD;
    settings.dateSeparator = readSetting("Regional", "DateSeparator", settings.dateSeparator);
    settings.timeSeparator = readSetting("Regional", "TimeSeparator", settings.timeSeparator);
    // Only the exact text "12" selects the 12-hour clock.
    settings.clock24 = readSetting("Regional", "Clock", "24") != "12";
    const auto separator = readSetting("Regional", "DecimalSeparator", settings.decimalSeparator);
    // An empty value is ignored so integer and fraction never run together; the date and time
    // separators are taken as read.
    if (!separator.empty()) settings.decimalSeparator = separator;
    return settings;
}

std::string RegionalSettings::shortDate(const db::DateTime& value) const {
    const auto d = twoDigits(value.day), m = twoDigits(value.month), y = fourDigits(value.year);
    const auto& s = dateSeparator;
    switch (dateOrder) {
        case DateOrder::MDY: return m + s + d + s + y;
        case DateOrder::YMD: return y + s + m + s + d;
        case DateOrder::DMY: break;
    }
    return d + s + m + s + y;
}

std::string RegionalSettings::longTime(const db::DateTime& value) const {
    const auto rest = timeSeparator + twoDigits(value.minute) + timeSeparator + twoDigits(value.second);
    if (clock24) return twoDigits(value.hour) + rest;
    // Hours 0 and 12 both show as 12: 00:05:00 gives "12:05:00 AM" and 13:05:00 gives "1:05:00
    // PM", with no zero padding on the hour.
    const int hour12 = value.hour % 12 == 0 ? 12 : value.hour % 12;
    return std::to_string(hour12) + rest + (value.hour < 12 ? " AM" : " PM");
}

std::string RegionalSettings::dateTime(const db::DateTime& value) const {
    // Milliseconds must be zero as well, so 00:00:00.500 still prints its time.
    const bool midnight = value.hour == 0 && value.minute == 0 && value.second == 0 && value.millisecond == 0;
    return midnight ? shortDate(value) : shortDate(value) + " " + longTime(value);
}

std::string RegionalSettings::decimal(const db::Decimal& value) const {
    return joinDecimal(splitDecimal(value.digits), decimalSeparator);
}

std::string RegionalSettings::number(double value) const {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (value == 0) return "0";
    // 15 significant digits in scientific form, then laid out without exponent.
    char text[40];
    // One digit, a point and 14 more, e.g. 1234.5 -> "1.23450000000000e+03".
    std::snprintf(text, sizeof text, "%.14e", value);
    const std::string scientific = text;
    const auto e = scientific.find('e');
    const int exponent = std::stoi(scientific.substr(e + 1));
    std::string mantissa = scientific.substr(0, e);
    DecimalParts parts;
    parts.negative = mantissa.front() == '-';
    if (parts.negative) mantissa.erase(0, 1);
    mantissa.erase(1, 1);  // the point after the first digit
    std::string digits = mantissa;
    if (exponent >= 0) {
        // With exponent 3 the digits 123450000000000 split after four: integer "1234", fraction
        // "50000000000", trimmed below to "5", giving "1234,5". Exponents above 14 are padded with
        // zeros, so 1e20 prints all 21 integer digits.
        if (digits.size() < static_cast<std::size_t>(exponent) + 1) digits.append(exponent + 1 - digits.size(), '0');
        parts.integer = digits.substr(0, exponent + 1);
        parts.fraction = digits.substr(exponent + 1);
    } else {
        parts.integer = "0";
        // A negative exponent puts zeros before the digits: 0.00125 has exponent -3, so two zeros
        // precede "125…", giving "0,00125".
        parts.fraction = std::string(-exponent - 1, '0') + digits;
    }
    parts.fraction.erase(parts.fraction.find_last_not_of('0') + 1);
    return joinDecimal(parts, decimalSeparator);
}

}  // namespace molvanta::industrial
