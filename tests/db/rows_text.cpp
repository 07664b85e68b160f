/*
 * Flattens a result set into one string so tests can compare whole results. Rows are joined by ";"
 * and the columns of a row by "|". Each value becomes text according to its variant alternative,
 * so the rows (1, NULL) and (2, "x") give "1|~;2|x".
 */
#include "tests/db/rows_text.h"

#include "db/value_text.h"

#include <type_traits>

namespace molvanta::db::test {

std::string rowsText(const ResultSet& result) {
    std::string out;
    for (const auto& row : result.rows) {
        // The separator goes before every row except the first, so an empty result set gives an
        // empty string.
        if (!out.empty()) out += ";";
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i) out += "|";
            out += std::visit(
                [](const auto& v) -> std::string {
                    using T = std::decay_t<decltype(v)>;
                    // Decimals keep their digit string and doubles go through plainDecimal. Any
                    // alternative not matched above falls to the last branch, which returns its
                    // bytes member unchanged.
                    if constexpr (std::is_same_v<T, std::monostate>) return "~";
                    else if constexpr (std::is_same_v<T, std::string>) return v;
                    else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(v);
                    else if constexpr (std::is_same_v<T, double>) return plainDecimal(v);
                    else if constexpr (std::is_same_v<T, Decimal>) return v.digits;
                    else if constexpr (std::is_same_v<T, DateTime>) return canonicalDateText(v);
                    else return v.bytes;
                },
                row[i]);
        }
    }
    return out;
}

}  // namespace molvanta::db::test
