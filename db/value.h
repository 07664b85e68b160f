#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace molvanta::db {

enum class FieldType { Text, Integer, Float, Decimal, DateTime, Binary };

// A local date and time as the database holds it (no time zone).
struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    bool operator==(const DateTime&) const = default;
};

// An exact decimal kept as its decimal digits, "." as separator ("-12.50").
struct Decimal {
    std::string digits;
    bool operator==(const Decimal&) const = default;
};

struct Binary {
    std::string bytes;
    bool operator==(const Binary&) const = default;
};

// A parameter or field value; monostate is NULL.
using Value = std::variant<std::monostate, std::string, std::int64_t, double, Decimal, DateTime, Binary>;

}  // namespace molvanta::db
