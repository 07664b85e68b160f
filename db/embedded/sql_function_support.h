#pragma once

// What the SQL functions of the embedded engine share: reading SQLite's
// argument values as Oracle reads them, writing results, and registering a
// table of functions. Only the engine's function files include this.

#include "db/embedded/oracle_formats.h"
#include "db/value_text.h"

#include <sqlite3.h>

#include <exception>
#include <span>
#include <string>

namespace molvanta::db::sql_functions {

using Args = sqlite3_value**;

inline std::string text(sqlite3_value* v) {
    const auto* p = sqlite3_value_text(v);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string();
}

inline bool isNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

inline bool isNumeric(sqlite3_value* v) {
    const int t = sqlite3_value_type(v);
    return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

inline double number(sqlite3_value* v) {
    if (isNumeric(v)) return sqlite3_value_double(v);
    const auto n = parseNumber(text(v));
    if (!n) throw OracleError("ORA-01722: invalid number");
    return *n;
}

inline void resultText(sqlite3_context* ctx, const std::string& s) {
    if (s.empty()) sqlite3_result_null(ctx);
    else sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Oracle writes numbers without a leading zero: .5, -.25
inline std::string oracleNumberText(sqlite3_value* v) {
    if (sqlite3_value_type(v) == SQLITE_INTEGER) return std::to_string(sqlite3_value_int64(v));
    std::string s = plainDecimal(number(v));
    if (s.starts_with("0.")) s.erase(0, 1);
    else if (s.starts_with("-0.")) s.erase(1, 1);
    return s;
}

inline std::string textOf(sqlite3_value* v) { return isNumeric(v) ? oracleNumberText(v) : text(v); }

// Errors raised by a function become the statement's error.
using Function = void (*)(sqlite3_context*, int, Args);

template <Function F>
void guarded(sqlite3_context* ctx, int n, Args a) {
    try {
        F(ctx, n, a);
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

struct Registration {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, Args);
    bool deterministic;
};

inline void createFunctions(sqlite3* db, std::span<const Registration> functions) {
#ifdef SQLITE_RESULT_SUBTYPE
    constexpr int subtypes = SQLITE_RESULT_SUBTYPE;
#else
    constexpr int subtypes = 0;
#endif
    for (const auto& f : functions)
        sqlite3_create_function_v2(db, f.name, f.args,
                                   SQLITE_UTF8 | subtypes | (f.deterministic ? SQLITE_DETERMINISTIC : 0), nullptr,
                                   f.fn, nullptr, nullptr, nullptr);
}

}  // namespace molvanta::db::sql_functions
