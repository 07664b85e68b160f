#pragma once

#include "db/value.h"

#include <optional>
#include <string>
#include <string_view>

namespace molvanta::db {

// Dates travel as text in one sortable form: "YYYY-MM-DD", with
// " HH:MM:SS" when the time is not midnight and ".mmm" when it has
// milliseconds. Text compares in date order, and a date bound at midnight
// equals a date literal written without time.
std::string canonicalDateText(const DateTime& value);

// Reads "YYYY-MM-DD[ HH:MM[:SS[.mmm]]]" (also with "T") and
// "DD/MM/YYYY[ HH:MM[:SS]]"; empty when the text is not a valid date.
std::optional<DateTime> parseDateText(std::string_view text);

// A number in plain decimal with "." and no exponent; at most 15
// significant digits, so binary noise of floating arithmetic never shows.
std::string plainDecimal(double value);

// Whole decimal text ("-12", "3.5", ".5", "1e3") to a number.
std::optional<double> parseNumber(std::string_view text);

}  // namespace molvanta::db
