#pragma once

#include "db/value.h"

#include <stdexcept>
#include <string>

// Oracle's date and number format models (TO_CHAR, TO_DATE, TRUNC), as
// plain functions of their arguments.
namespace molvanta::db {

// A failure with its Oracle text ("ORA-01821: ...").
struct OracleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// TO_CHAR(date, fmt): YYYY RRRR YY RR MM MON MONTH DD HH HH12 HH24 MI SS FF
// FF3 AM PM FM, separators " -/,.;:_" and "quoted text".
std::string formatDate(const DateTime& d, const std::string& fmt);

// TO_DATE(text, fmt) with the elements of formatDate; a two-digit year below
// 50 is in this century.
DateTime parseDate(const std::string& s, const std::string& fmt);

// TRUNC(date, fmt) to the minute, hour, day, month or year.
DateTime truncDate(DateTime d, const std::string& fmt);

// TO_CHAR(number, fmt): 9, 0, "," or G, "." or D, with FM; "#" signs when
// the integer part does not fit.
std::string formatNumber(double value, std::string fmt);

}  // namespace molvanta::db
