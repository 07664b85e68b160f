#pragma once

#include "db/value.h"

#include <cstdint>
#include <string>

namespace molvanta::industrial {

// How dates, times and numbers are written into documents and log texts.
// Defaults are the plant's: 31/12/2024, 23:59:59, decimal comma.
struct RegionalSettings {
    enum class DateOrder { DMY, MDY, YMD };

    DateOrder dateOrder = DateOrder::DMY;
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    bool clock24 = true;
    std::string decimalSeparator = ",";

    // The [Regional] group of config.ini: DateOrder (DMY, MDY, YMD),
    // DateSeparator, TimeSeparator, Clock (24 or 12), DecimalSeparator.
    // Missing or unreadable keys keep the defaults.
    static RegionalSettings fromConfig();

    std::string shortDate(const db::DateTime& value) const;
    std::string longTime(const db::DateTime& value) const;
    // The date, then a blank and the time unless the time is midnight.
    std::string dateTime(const db::DateTime& value) const;
    // Exact decimal from its digits: no exponent, no thousands separator,
    // no trailing fractional zeros.
    std::string decimal(const db::Decimal& value) const;
    // At most 15 significant digits, plain decimal text.
    std::string number(double value) const;
};

}  // namespace molvanta::industrial
