/*
 * Gives a SQLite connection Oracle's scalar functions and the helper functions that rewritten
 * statements call, then keeps the per-connection session state that some of them share. Each
 * function takes SQLite values, reads them as Oracle would (text that reads as a date is a date;
 * numbers, code points) and returns a SQLite result. Dates travel as canonical text tagged with
 * dateSubtype. Date arithmetic converts them to fractional day numbers and back. The sequence,
 * user and role functions get one SessionSequences object as their user data;
 * registerOracleFunctions returns it, and the reset and set functions change it between sessions.
 */
#include "db/embedded/embedded_functions.h"

#include "db/embedded/erp_routines.h"
#include "db/embedded/oracle_formats.h"
#include "db/embedded/sql_function_support.h"

#include "db/sql_tokenizer.h"
#include "db/embedded/column_rules.h"
#include "db/embedded/statement_cache.h"
#include "db/embedded/user_locks.h"
#include "db/value_text.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace molvanta::db {

namespace {

using namespace sql_functions;

// A statement of the sequence functions, prepared at its first use and
// kept with the connection: NEXTVAL runs in every logged exchange.
class KeptStatement {
public:
    // Only the pointer is kept, so the SQL text must outlive the object; the string literals used
    // here do.
    explicit KeptStatement(const char* sql) : sql_(sql) {}
    // sqlite3_finalize does nothing for a null statement, so an object whose statement was never
    // prepared destroys without harm.
    ~KeptStatement() { sqlite3_finalize(statement_); }
    // A copy would finalize the same statement a second time.
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;

    // The statement is prepared on the first call and then returned as is, whatever connection is
    // passed later, so one object serves one connection. A failed prepare throws and leaves the
    // pointer null, so the next call tries again.
    sqlite3_stmt* on(sqlite3* db) {
        if (statement_ == nullptr &&
            sqlite3_prepare_v3(db, sql_, -1, SQLITE_PREPARE_PERSISTENT, &statement_, nullptr) != SQLITE_OK)
            throw OracleError(sqlite3_errmsg(db));
        return statement_;
    }

private:
    const char* sql_;
    sqlite3_stmt* statement_ = nullptr;
};

// Per-connection state: CURRVAL belongs to the session, as in Oracle.
struct SessionSequences {
    // The last value NEXTVAL gave for each stored sequence name; CURRVAL reads only from here.
    std::map<std::string, long long> current;
    // ?1 matches a stored name exactly or, when it has no dot, any stored name that ends in a dot
    // followed by it, that is, the same name under some schema.
    KeptStatement resolve{"SELECT name FROM ora_sequence WHERE name = ?1 OR (instr(?1, '.') = 0 AND name LIKE '%.' || ?1)"};
    // Two statements, not one with RETURNING: that builds a temporary table on every run.
    KeptStatement advance{"UPDATE ora_sequence SET next_value = next_value + increment WHERE name = ?1"};
    // After the update, next_value minus increment is the value the update consumed: with
    // next_value 10 and increment 1 the update stores 11 and this reads 10.
    KeptStatement taken{"SELECT next_value - increment FROM ora_sequence WHERE name = ?1"};
    // Filled with the handle from registerUserLocks after the functions are created;
    // resetOracleSession passes it to releaseUserLocks.
    std::shared_ptr<void> userLocks;  // DBMS_LOCK's, also the session's
    std::string user;                 // empty for the owner
    std::optional<std::string> role;  // the one role SET ROLE left enabled; none: every role granted
};

// Valid only in functions registered with the SessionSequences pointer as user data, as
// ora_nextval, ora_currval, ora_session_user and ora_role_enabled are.
SessionSequences& sequencesOf(sqlite3_context* ctx) { return *static_cast<SessionSequences*>(sqlite3_user_data(ctx)); }





// Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
long long integer(sqlite3_value* v) { return static_cast<long long>(std::trunc(number(v))); }

// The value's text must be a date as parseDateText reads it; any other text raises ORA-01861.
DateTime date(sqlite3_value* v) {
    const auto d = parseDateText(text(v));
    if (!d) throw OracleError("ORA-01861: literal does not match format string");
    return *d;
}


// The subtype lets a caller tell this text from any other text result.
void resultDate(sqlite3_context* ctx, const DateTime& d) {
    const std::string s = canonicalDateText(d);
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    sqlite3_result_subtype(ctx, dateSubtype);
}

// A whole value returns as an integer, so 3.0 gives 3. The 9.0e18 bound keeps the cast inside the
// int64 range. Fractions and larger values stay doubles.
void resultNumber(sqlite3_context* ctx, double v) {
    if (std::trunc(v) == v && std::fabs(v) < 9.0e18) sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(v));
    else sqlite3_result_double(ctx, v);
}


// ---- characters (UTF-8 code points, as Oracle counts them) ----

std::vector<std::string> chars(const std::string& s) {
    // The lead byte gives the length: under 0x80 one byte, under 0xE0 two, under 0xF0 three,
    // otherwise four. For example, 'é' (C3 A9) is one element. A sequence cut short at the end
    // becomes a shorter last element, because substr stops at the end.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// Stops at the end of cs, so a count past the end gives the rest, and a start past the end gives
// empty text.
std::string joined(const std::vector<std::string>& cs, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < cs.size() && i < from + count; ++i) out += cs[i];
    return out;
}

// Upper/lower case of ASCII and of the accented letters of Latin-1.
std::string changeCase(const std::string& s, bool upper) {
    // ASCII bytes go through toupper or tolower. Only two-byte sequences led by 0xC3 change
    // otherwise: 0x20 comes off or goes onto the second byte, with 0xB7 and 0x97 left as they are.
    // For example, 'é' (C3 A9) becomes 'É' (C3 89). All other bytes pass unchanged.
    std::string out = s;
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x80) {
            out[i] = static_cast<char>(upper ? std::toupper(c) : std::tolower(c));
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // Pre-increments i so the continuation byte is edited in place and the loop does not
            // look at it again.
            auto& n = reinterpret_cast<unsigned char&>(out[++i]);
            if (upper && n >= 0xA0 && n <= 0xBE && n != 0xB7) n -= 0x20;
            else if (!upper && n >= 0x80 && n <= 0x9E && n != 0x97) n += 0x20;
        }
    }
    return out;
}

// ---- the functions ----


void nvl(sqlite3_context* ctx, int, Args a) { sqlite3_result_value(ctx, isNull(a[0]) ? a[1] : a[0]); }

// A non-NULL first argument selects the second argument, a NULL one the third.
void nvl2(sqlite3_context* ctx, int, Args a) { sqlite3_result_value(ctx, isNull(a[0]) ? a[2] : a[1]); }

bool decodeMatches(sqlite3_value* x, sqlite3_value* search) {
    if (isNull(x) || isNull(search)) return isNull(x) && isNull(search);  // DECODE takes NULL = NULL
    // When either side is a number, both compare as numbers, so DECODE('10', 10, ...) matches. A
    // text that does not parse as a number matches nothing and raises no error.
    if (isNumeric(x) || isNumeric(search)) {
        const auto a = isNumeric(x) ? std::optional<double>(sqlite3_value_double(x)) : parseNumber(text(x));
        const auto b = isNumeric(search) ? std::optional<double>(sqlite3_value_double(search)) : parseNumber(text(search));
        return a && b && *a == *b;
    }
    return text(x) == text(search);
}

// Search/result pairs start at index 1, and an even count leaves a trailing default. DECODE(x, 1,
// 'a', 2, 'b', 'z') has n = 6, pairs (1, 2) and (3, 4), and default a[5]. With n = 5 there is no
// default, so no match gives NULL.
void decode(sqlite3_context* ctx, int n, Args a) {
    if (n < 3) throw OracleError("ORA-00938: not enough arguments for function");
    for (int i = 1; i + 1 < n; i += 2)
        if (decodeMatches(a[0], a[i])) return sqlite3_result_value(ctx, a[i + 1]);
    if (n % 2 == 0) sqlite3_result_value(ctx, a[n - 1]);
    else sqlite3_result_null(ctx);
}

// With one argument, numbers become Oracle's number text and other values keep their text.
void toChar(sqlite3_context* ctx, int n, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    if (n == 1) return resultText(ctx, isNumeric(a[0]) ? oracleNumberText(a[0]) : text(a[0]));
    // A text counts as a number only when it does not read as a date and does read as a number.
    // Everything else is formatted as a date, and date() raises ORA-01861 when it is none.
    const bool isNumber = isNumeric(a[0]) || (!parseDateText(text(a[0])) && parseNumber(text(a[0])));
    resultText(ctx, isNumber ? formatNumber(number(a[0]), text(a[1])) : formatDate(date(a[0]), text(a[1])));
}

// One argument must be the canonical date text; two arguments parse the text with the given
// format.
DateTime dateArgument(int n, Args a) { return n == 1 ? date(a[0]) : parseDate(text(a[0]), text(a[1])); }

// A DATE holds whole seconds.
void toDate(sqlite3_context* ctx, int n, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    DateTime d = dateArgument(n, a);
    d.millisecond = 0;
    resultDate(ctx, d);
}

// Unlike TO_DATE, the parsed milliseconds are kept.
void toTimestamp(sqlite3_context* ctx, int n, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultDate(ctx, dateArgument(n, a));
}

void toNumber(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultNumber(ctx, number(a[0]));
}

// Negative places truncate left of the point: places -1 gives scale 0.1, so 1234 becomes 123.4,
// then 123, then 1230. The product passes through plainDecimal and parseNumber before truncating,
// as ROUND's does.
double truncNumber(double v, long long places) {
    const double scale = std::pow(10.0, static_cast<double>(places));
    return std::trunc(*parseNumber(plainDecimal(v * scale))) / scale;
}

void trunc(sqlite3_context* ctx, int n, Args a) {
    if (isNull(a[0]) || (n == 2 && isNull(a[1]))) return sqlite3_result_null(ctx);
    // A non-number that reads as a date is truncated as a date, by default to 'DD'; anything else
    // is truncated as a number, by default to 0 places.
    const bool isDate = !isNumeric(a[0]) && parseDateText(text(a[0]));
    if (isDate) return resultDate(ctx, truncDate(date(a[0]), n == 2 ? text(a[1]) : "DD"));
    resultNumber(ctx, truncNumber(number(a[0]), n == 2 ? integer(a[1]) : 0));
}

void round(sqlite3_context* ctx, int n, Args a) {
    if (isNull(a[0]) || (n == 2 && isNull(a[1]))) return sqlite3_result_null(ctx);
    // The places argument is itself truncated, so 1.7 means 1. std::round takes halves away from
    // zero, so -2.5 gives -3.
    const double scale = std::pow(10.0, static_cast<double>(n == 2 ? integer(a[1]) : 0));
    // Rounds the decimal digits, not the binary fraction: ROUND(2.675, 2) = 2.68.
    resultNumber(ctx, std::round(*parseNumber(plainDecimal(number(a[0]) * scale))) / scale);
}

// MOD(x, 0) is x, as in Oracle. fmod keeps the dividend's sign: MOD(-7, 3) gives -1.
void mod(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(ctx);
    const double m = number(a[1]);
    resultNumber(ctx, m == 0 ? number(a[0]) : std::fmod(number(a[0]), m));
}

// The width counts code points, and a longer input is cut to it: LPAD('abcdef', 3) gives 'abc'.
// The fill repeats from its start: LPAD('7', 4, 'ab') needs 3 fill code points, a, b, a, and gives
// 'aba7'.
void pad(sqlite3_context* ctx, int n, Args a, bool left) {
    if (isNull(a[0]) || isNull(a[1]) || (n == 3 && isNull(a[2]))) return sqlite3_result_null(ctx);
    const long long width = integer(a[1]);
    // A width of zero or less gives NULL.
    if (width <= 0) return sqlite3_result_null(ctx);
    // A number is padded in its Oracle text form.
    const auto cs = chars(isNumeric(a[0]) ? oracleNumberText(a[0]) : text(a[0]));
    const auto w = static_cast<std::size_t>(width);
    if (cs.size() >= w) return resultText(ctx, joined(cs, 0, w));
    const auto fill = chars(n == 3 ? text(a[2]) : std::string(" "));
    std::string padding;
    for (std::size_t i = 0; i < w - cs.size(); ++i) padding += fill[i % fill.size()];
    const std::string body = joined(cs, 0, cs.size());
    resultText(ctx, left ? padding + body : body + padding);
}

void lpad(sqlite3_context* ctx, int n, Args a) { pad(ctx, n, a, true); }
void rpad(sqlite3_context* ctx, int n, Args a) { pad(ctx, n, a, false); }


// INSTR(s, sub, position, occurrence); a negative position searches backwards from the end.
void instr(sqlite3_context* ctx, int n, Args a) {
    // Any NULL argument makes the result NULL.
    for (int i = 0; i < n; ++i)
        if (isNull(a[i])) return sqlite3_result_null(ctx);
    const auto s = chars(textOf(a[0]));
    const auto sub = chars(textOf(a[1]));
    const long long pos = n >= 3 ? integer(a[2]) : 1;
    const long long occurrence = n >= 4 ? integer(a[3]) : 1;
    // Position 0 and an occurrence below 1 raise ORA-01428 before any search.
    if (pos == 0 || occurrence <= 0) throw OracleError("ORA-01428: argument is out of range");
    const auto size = static_cast<long long>(s.size());
    const auto len = static_cast<long long>(sub.size());
    // Compares code point by code point from index i, failing when the match would run past the
    // end of s.
    const auto matchAt = [&](long long i) {
        for (long long k = 0; k < len; ++k)
            if (i + k >= size || s[static_cast<std::size_t>(i + k)] != sub[static_cast<std::size_t>(k)]) return false;
        return true;
    };
    long long found = 0;
    if (pos > 0) {
        // Forward search from the 1-based position; the loop stops once the substring no longer
        // fits.
        for (long long i = pos - 1; i + len <= size; ++i)
            if (matchAt(i) && ++found == occurrence) return sqlite3_result_int64(ctx, i + 1);
    } else {
        // Backward search starts at the position counted from the end, moved back so the substring
        // fits. For INSTR('abcabc', 'bc', -1), size 6 and len 2 give start min(5, 4) = 4, which
        // matches, so the result is 5.
        for (long long i = std::min(size + pos, size - len); i >= 0; --i)
            if (matchAt(i) && ++found == occurrence) return sqlite3_result_int64(ctx, i + 1);
    }
    // 0 when there are too few matches.
    sqlite3_result_int64(ctx, 0);
}

// SUBSTR with Oracle's positions: 0 counts as 1, negative counts from the end.
void substr(sqlite3_context* ctx, int n, Args a) {
    for (int i = 0; i < n; ++i)
        if (isNull(a[i])) return sqlite3_result_null(ctx);
    // SUBSTR('abcdef', -3, 2): pos becomes 6 - 3 + 1 = 4, giving 'de'.
    const auto s = chars(textOf(a[0]));
    const auto size = static_cast<long long>(s.size());
    long long pos = integer(a[1]);
    if (pos == 0) pos = 1;
    if (pos < 0) pos = size + pos + 1;
    // A start before the first or after the last code point gives NULL. Without a count, size is
    // used and joined stops at the end.
    if (pos < 1 || pos > size) return sqlite3_result_null(ctx);
    long long count = size;
    if (n == 3) {
        count = integer(a[2]);
        if (count < 1) return sqlite3_result_null(ctx);
    }
    resultText(ctx, joined(s, static_cast<std::size_t>(pos - 1), static_cast<std::size_t>(count)));
}

void upper(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultText(ctx, changeCase(textOf(a[0]), true));
}

void lower(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultText(ctx, changeCase(textOf(a[0]), false));
}

// Each code point is looked up as a substring of set, so set lists the characters to remove in any
// order.
std::string trimSide(const std::string& s, const std::string& set, bool left, bool right) {
    const auto cs = chars(s);
    const auto inSet = [&](const std::string& c) { return set.find(c) != std::string::npos; };
    std::size_t b = 0, e = cs.size();
    while (left && b < e && inSet(cs[b])) ++b;
    while (right && e > b && inSet(cs[e - 1])) --e;
    return joined(cs, b, e - b);
}

// Without a second argument only spaces are trimmed. TRIM is registered with one argument only,
// LTRIM and RTRIM with one or two.
void trimFn(sqlite3_context* ctx, int n, Args a, bool left, bool right) {
    if (isNull(a[0]) || (n == 2 && isNull(a[1]))) return sqlite3_result_null(ctx);
    resultText(ctx, trimSide(textOf(a[0]), n == 2 ? text(a[1]) : std::string(" "), left, right));
}

void trim(sqlite3_context* ctx, int n, Args a) { trimFn(ctx, n, a, true, true); }
void ltrim(sqlite3_context* ctx, int n, Args a) { trimFn(ctx, n, a, true, false); }
void rtrim(sqlite3_context* ctx, int n, Args a) { trimFn(ctx, n, a, false, true); }

// A NULL search text returns the source unchanged. A missing or NULL replacement removes each
// match.
void replace(sqlite3_context* ctx, int n, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    const std::string s = textOf(a[0]);
    if (isNull(a[1])) return resultText(ctx, s);
    const std::string from = textOf(a[1]);
    const std::string to = n == 3 && !isNull(a[2]) ? textOf(a[2]) : std::string();
    std::string out;
    std::size_t pos = 0;
    // The search resumes after each match and never rescans replaced text: REPLACE('aaa', 'aa',
    // 'b') gives 'ba'.
    for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size())
        out += s.substr(pos, hit - pos) + to;
    resultText(ctx, out + s.substr(pos));
}

// A NULL side counts as empty text, so CONCAT(NULL, 'x') gives 'x'.
void concat(sqlite3_context* ctx, int, Args a) {
    resultText(ctx, (isNull(a[0]) ? "" : textOf(a[0])) + (isNull(a[1]) ? "" : textOf(a[1])));
}

// GREATEST/LEAST: NULL when any argument is NULL; numbers compare as numbers.
void extreme(sqlite3_context* ctx, int n, Args a, bool greatest) {
    // Any NULL argument makes the result NULL.
    for (int i = 0; i < n; ++i)
        if (isNull(a[i])) return sqlite3_result_null(ctx);
    int best = 0;
    for (int i = 1; i < n; ++i) {
        // The first argument's type decides how every argument compares; text compares byte by
        // byte.
        const bool numeric = isNumeric(a[0]);
        const bool after = numeric ? number(a[i]) > number(a[best]) : textOf(a[i]) > textOf(a[best]);
        const bool before = numeric ? number(a[i]) < number(a[best]) : textOf(a[i]) < textOf(a[best]);
        // Strict comparisons keep the earliest of equal values, and the chosen argument is
        // returned as it was.
        if (greatest ? after : before) best = i;
    }
    sqlite3_result_value(ctx, a[best]);
}

void greatest(sqlite3_context* ctx, int n, Args a) { extreme(ctx, n, a, true); }
void least(sqlite3_context* ctx, int n, Args a) { extreme(ctx, n, a, false); }

// A code point after anything but an ASCII letter or digit is upper-cased, and others are
// lower-cased. Multi-byte code points count as letters. 'hello-WORLD 2x' gives 'Hello-World 2x'.
void initcap(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    std::string out;
    bool startOfWord = true;
    for (const auto& c : chars(textOf(a[0]))) {
        const bool letterOrDigit = c.size() > 1 || std::isalnum(static_cast<unsigned char>(c[0]));
        out += changeCase(c, startOfWord);
        startOfWord = !letterOrDigit;
    }
    resultText(ctx, out);
}

// Tries days 31 down to 29 and keeps the first whose canonical text parseDateText accepts, so the
// answer rests on that parser rejecting impossible days. February 2024 gives 29; when none passes,
// 28.
int daysIn(int year, int month) {
    DateTime d{year, month, 1, 0, 0, 0, 0};
    for (int day = 31; day > 28; --day) {
        d.day = day;
        if (parseDateText(canonicalDateText(d))) return day;
    }
    return 28;
}

// ADD_MONTHS keeps the day, or the month's last day when it has fewer days
// or when the date was the last day of its month.
void addMonths(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(ctx);
    DateTime d = date(a[0]);
    // Checked before the move, so 2024-02-29 plus 1 month gives 2024-03-31.
    const bool lastDay = d.day == daysIn(d.year, d.month);
    // Counts months from year 0 so year and month carry together: 2024-01-31 plus 1 gives 2024*12
    // + 1, that is February 2024, and the day becomes 29.
    const long long months = d.year * 12LL + (d.month - 1) + integer(a[1]);
    d.year = static_cast<int>(months / 12);
    d.month = static_cast<int>(months % 12) + 1;
    const int last = daysIn(d.year, d.month);
    d.day = lastDay || d.day > last ? last : d.day;
    resultDate(ctx, d);
}

void lastDay(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    DateTime d = date(a[0]);
    d.day = daysIn(d.year, d.month);
    resultDate(ctx, d);
}

// ---- date arithmetic: a date plus days, a date minus a date in days ----

long long daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The time of day becomes the fraction: 12:00:00 adds 0.5.
double dayNumber(const DateTime& d) {
    return static_cast<double>(daysFromCivil(d.year, d.month, d.day)) +
           (d.hour * 3600 + d.minute * 60 + d.second + d.millisecond / 1000.0) / 86400.0;
}

DateTime fromDayNumber(double days) {
    // Rounds to the nearest millisecond, so sums such as 0.1 days come back as whole units.
    const auto totalMs = static_cast<long long>(std::llround(days * 86400000.0));
    // Floor division for times before 1970 keeps ms between 0 and one day.
    long long z = (totalMs >= 0 ? totalMs : totalMs - 86399999) / 86400000;
    long long ms = totalMs - z * 86400000;
    // Shifts to the March-based count from year 0 that the reverse of daysFromCivil uses.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    DateTime d;
    d.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    d.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    d.year = static_cast<int>(yoe + era * 400 + (d.month <= 2));
    d.hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    d.minute = static_cast<int>(ms / 60000);
    ms %= 60000;
    d.second = static_cast<int>(ms / 1000);
    d.millisecond = static_cast<int>(ms % 1000);
    return d;
}

// A date is a text that reads as one; anything else is a number, as Oracle
// converts it.
std::optional<DateTime> asDate(sqlite3_value* v) {
    if (isNumeric(v)) return std::nullopt;
    return parseDateText(text(v));
}

void resultSum(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b, bool add) {
    // Two integers add or subtract exactly as int64 without going through doubles.
    if (sqlite3_value_type(a) == SQLITE_INTEGER && sqlite3_value_type(b) == SQLITE_INTEGER) {
        const sqlite3_int64 x = sqlite3_value_int64(a), y = sqlite3_value_int64(b);
        return sqlite3_result_int64(ctx, add ? x + y : x - y);
    }
    const double x = number(a), y = number(b);
    const double r = add ? x + y : x - y;
    // Decimal operands give a decimal result: 0.1 + 0.2 is 0.3.
    resultNumber(ctx, *parseNumber(plainDecimal(r)));
}

// A date and a number in either order add the number as days, so a fraction moves the time: a date
// plus 0.5 is 12 hours later.
void oraAdd(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(ctx);
    if (const auto d = asDate(a[0])) return resultDate(ctx, fromDayNumber(dayNumber(*d) + number(a[1])));
    if (const auto d = asDate(a[1])) return resultDate(ctx, fromDayNumber(dayNumber(*d) + number(a[0])));
    resultSum(ctx, a[0], a[1], true);
}

void oraSub(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0]) || isNull(a[1])) return sqlite3_result_null(ctx);
    if (const auto d = asDate(a[0])) {
        // Date minus date gives days as a number, passed through decimal text; date minus number
        // gives a date.
        if (const auto e = asDate(a[1])) return resultNumber(ctx, *parseNumber(plainDecimal(dayNumber(*d) - dayNumber(*e))));
        return resultDate(ctx, fromDayNumber(dayNumber(*d) - number(a[1])));
    }
    resultSum(ctx, a[0], a[1], false);
}

void extract(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[1])) return sqlite3_result_null(ctx);
    // The field must match one of the six upper-case names exactly; any other raises ORA-00907.
    // SECOND gives whole seconds.
    const std::string field = text(a[0]);
    const DateTime d = date(a[1]);
    const std::pair<const char*, int> fields[] = {{"YEAR", d.year},   {"MONTH", d.month},   {"DAY", d.day},
                                                  {"HOUR", d.hour},   {"MINUTE", d.minute}, {"SECOND", d.second}};
    for (const auto& [name, value] : fields)
        if (field == name) return sqlite3_result_int(ctx, value);
    throw OracleError("ORA-00907: missing right parenthesis");
}

void sysdate(sqlite3_context* ctx, int, Args) {
    // Reads the clock at each call and builds the date from local time in whole seconds.
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    const DateTime d{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec, 0};
    resultDate(ctx, d);
}

// ---- Oracle's runtime errors that SQLite would pass over silently ----

// The divisor of "/": zero raises ORA-01476 (SQLite would give NULL); a
// text that is no number raises ORA-01722.
void divisor(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    // number() is called before the type check, so a text that is no number raises there. A
    // numeric divisor is returned as it was, and a numeric text is converted.
    if (number(a[0]) == 0) throw OracleError("ORA-01476: divisor is equal to zero");
    if (isNumeric(a[0])) return sqlite3_result_value(ctx, a[0]);
    resultNumber(ctx, number(a[0]));
}

// A scalar sub-select that found more than one row.
void tooManyRows(sqlite3_context*, int, Args) {
    // Ignores its arguments and raises on every call.
    throw OracleError("ORA-01427: single-row subquery returns more than one row");
}

// The text side of a comparison with a column: against a number it is read
// as a number, as Oracle converts it (ORA-01722 when it is none).
void compareOperand(sqlite3_context* ctx, int, Args a) {
    // Converts only when the column side is numeric and the other side is non-NULL and not
    // numeric. Spaces around the text are trimmed first: ' 42 ' gives 42.
    if (isNull(a[1]) || !isNumeric(a[0]) || isNumeric(a[1])) return sqlite3_result_value(ctx, a[1]);
    const auto n = parseNumber(trimSide(text(a[1]), " ", true, true));
    if (!n) throw OracleError("ORA-01722: invalid number");
    resultNumber(ctx, *n);
}

// The one stored form of a DATE column's value, for the date triggers of
// databases made before the column rules (see column_rules.h).
void dateText(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    // A number given for a date raises ORA-00932 and is not converted; text is normalized to the
    // canonical form.
    if (isNumeric(a[0])) throw OracleError("ORA-00932: inconsistent datatypes: expected DATE got NUMBER");
    resultDate(ctx, date(a[0]));
}

// LENGTHB: the bytes of the value's text (UTF-8, the database's character set).
void lengthb(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    // Counts bytes, so 'é' has length 2.
    sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(textOf(a[0]).size()));
}

// CHR(n): the character whose encoding in the database's character set is
// n, its bytes written out from the most significant one (CHR(50089) = 'é').
void chr(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    const long long n = integer(a[0]);
    // Accepts 0 to 0xFFFFFFFF, at most four bytes.
    if (n < 0 || n > 0xFFFFFFFFLL) throw OracleError("ORA-01426: numeric overflow");
    std::string bytes;
    // Writes at least one byte, so CHR(0) is one zero byte and CHR(65) one byte. The bytes are not
    // checked to form valid UTF-8.
    for (long long rest = n; bytes.empty() || rest > 0; rest >>= 8) bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
    sqlite3_result_text(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// HEXTORAW('255044462D'): binary content written as hexadecimal text.
void hextoraw(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    const std::string hex = textOf(a[0]);
    // Odd lengths and non-hex characters raise ORA-01465 before any conversion.
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw OracleError("ORA-01465: invalid hex number");
    std::string bytes;
    // Each pair of hex digits is one byte; empty text gives an empty blob.
    for (std::size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    sqlite3_result_blob(ctx, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// ---- sequences ----

// The stored name of a sequence: qualified names as they are, a bare name
// when exactly one schema has it.
std::string resolveSequence(sqlite3_context* ctx, const std::string& name) {
    sqlite3_stmt* q = sequencesOf(ctx).resolve.on(sqlite3_context_db_handle(ctx));
    const ResetAfterUse reset{q};
    sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> found;
    while (sqlite3_step(q) == SQLITE_ROW) found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
    // No match and several matches both raise ORA-02289.
    if (found.size() != 1) throw OracleError("ORA-02289: sequence does not exist");
    return found.front();
}

void nextval(sqlite3_context* ctx, int, Args a) {
    sqlite3* db = sqlite3_context_db_handle(ctx);
    auto& sequences = sequencesOf(ctx);
    // The name is upper-cased (ASCII only) before it is resolved.
    const std::string name = resolveSequence(ctx, toUpperAscii(text(a[0])));
    sqlite3_stmt* advance = sequences.advance.on(db);
    const ResetAfterUse advanced{advance};
    sqlite3_bind_text(advance, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    // The update must finish before the read.
    if (sqlite3_step(advance) != SQLITE_DONE) throw OracleError(sqlite3_errmsg(db));
    // The write lock taken by the update holds until the value is read.
    sqlite3_stmt* taken = sequences.taken.on(db);
    const ResetAfterUse read{taken};
    sqlite3_bind_text(taken, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(taken) != SQLITE_ROW) throw OracleError(sqlite3_errmsg(db));
    const long long value = sqlite3_column_int64(taken, 0);
    // CURRVAL changes only after the value is read back.
    sequences.current[name] = value;
    sqlite3_result_int64(ctx, value);
}

void currval(sqlite3_context* ctx, int, Args a) {
    const std::string name = resolveSequence(ctx, toUpperAscii(text(a[0])));
    const auto& current = sequencesOf(ctx).current;
    const auto it = current.find(name);
    // Raised before the session's first NEXTVAL on that sequence, and after resetOracleSession.
    if (it == current.end())
        throw OracleError("ORA-08002: sequence " + name + ".CURRVAL is not yet defined in this session");
    sqlite3_result_int64(ctx, it->second);
}

// 1 when SET ROLE left the role enabled in this session (SESSION_ROLES).
void roleEnabled(sqlite3_context* ctx, int, Args a) {
    const auto& role = sequencesOf(ctx).role;
    // With no role set, every role counts as enabled; otherwise only the exact text of the role
    // set by setOracleSessionRole.
    sqlite3_result_int(ctx, !role || *role == text(a[0]) ? 1 : 0);
}

void sessionUser(sqlite3_context* ctx, int, Args) {
    const auto& user = sequencesOf(ctx).user;
    // The owner, with an empty user, gives NULL.
    if (user.empty()) sqlite3_result_null(ctx);
    else sqlite3_result_text(ctx, user.c_str(), static_cast<int>(user.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::shared_ptr<void> registerOracleFunctions(sqlite3* db) {
    // One static table lists each function; a name is given once for each argument count it takes,
    // and -1 takes any count.
    static const Registration functions[] = {
        {"NVL", 2, guarded<nvl>, true},           {"NVL2", 3, guarded<nvl2>, true},
        {"DECODE", -1, guarded<decode>, true},    {"TO_CHAR", 1, guarded<toChar>, true},
        {"TO_CHAR", 2, guarded<toChar>, true},    {"TO_DATE", 1, guarded<toDate>, true},
        {"TO_DATE", 2, guarded<toDate>, true},    {"TO_NUMBER", 1, guarded<toNumber>, true},
        {"TRUNC", 1, guarded<trunc>, true},       {"TRUNC", 2, guarded<trunc>, true},
        {"ROUND", 1, guarded<round>, true},       {"ROUND", 2, guarded<round>, true},
        {"MOD", 2, guarded<mod>, true},           {"LPAD", 2, guarded<lpad>, true},
        {"LPAD", 3, guarded<lpad>, true},         {"RPAD", 2, guarded<rpad>, true},
        {"RPAD", 3, guarded<rpad>, true},         {"INSTR", 2, guarded<instr>, true},
        {"INSTR", 3, guarded<instr>, true},       {"INSTR", 4, guarded<instr>, true},
        {"SUBSTR", 2, guarded<substr>, true},     {"SUBSTR", 3, guarded<substr>, true},
        {"UPPER", 1, guarded<upper>, true},       {"LOWER", 1, guarded<lower>, true},
        {"TRIM", 1, guarded<trim>, true},         {"LTRIM", 1, guarded<ltrim>, true},
        {"LTRIM", 2, guarded<ltrim>, true},       {"RTRIM", 1, guarded<rtrim>, true},
        {"RTRIM", 2, guarded<rtrim>, true},       {"REPLACE", 2, guarded<replace>, true},
        {"REPLACE", 3, guarded<replace>, true},   {"CONCAT", 2, guarded<concat>, true},
        {"ora_sysdate", 0, guarded<sysdate>, false},
        {"GREATEST", -1, guarded<greatest>, true}, {"LEAST", -1, guarded<least>, true},
        {"INITCAP", 1, guarded<initcap>, true},   {"ADD_MONTHS", 2, guarded<addMonths>, true},
        {"LAST_DAY", 1, guarded<lastDay>, true},  {"ora_add", 2, guarded<oraAdd>, true},
        {"ora_sub", 2, guarded<oraSub>, true},   {"ora_extract", 2, guarded<extract>, true},
        {"HEXTORAW", 1, guarded<hextoraw>, true}, {"LENGTHB", 1, guarded<lengthb>, true},
        {"CHR", 1, guarded<chr>, true},           {"TO_TIMESTAMP", 1, guarded<toTimestamp>, true},
        {"TO_TIMESTAMP", 2, guarded<toTimestamp>, true},
        {"ora_divisor", 1, guarded<divisor>, true}, {"ora_too_many_rows", 0, guarded<tooManyRows>, false},
        {"ora_compare_operand", 2, guarded<compareOperand>, true}, {"ora_date_text", 1, guarded<dateText>, true},
    };
    // Created before the session functions, so an entry of the same name and argument count would
    // be replaced by a later call.
    createFunctions(db, functions);
    registerErpRoutines(db);
    // SQLite gets a raw pointer and no destructor, so the returned shared_ptr alone keeps the
    // state alive; the caller must keep it until the connection is closed.
    auto sequences = std::make_shared<SessionSequences>();
    sqlite3_create_function_v2(db, "ora_nextval", 1, SQLITE_UTF8, sequences.get(), guarded<nextval>, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_currval", 1, SQLITE_UTF8, sequences.get(), guarded<currval>, nullptr,
                               nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_session_user", 0, SQLITE_UTF8, sequences.get(), guarded<sessionUser>,
                               nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "ora_role_enabled", 1, SQLITE_UTF8, sequences.get(), guarded<roleEnabled>,
                               nullptr, nullptr, nullptr);
    // The user-lock handle is stored in the same state, so resetOracleSession can release it.
    sequences->userLocks = registerUserLocks(db);
    registerColumnRules(db);
    return sequences;
}

void resetOracleSession(const std::shared_ptr<void>& state) {
    // state must be the pointer returned by registerOracleFunctions; the cast assumes so.
    auto& session = *static_cast<SessionSequences*>(state.get());
    // Only the values are cleared; the prepared statements stay with the connection.
    session.current.clear();
    session.user.clear();
    session.role.reset();
    releaseUserLocks(session.userLocks);
}

void setOracleSessionUser(const std::shared_ptr<void>& state, const std::string& user) {
    // An empty user means the owner, so ora_session_user() gives NULL.
    static_cast<SessionSequences*>(state.get())->user = user;
}

void setOracleSessionRole(const std::shared_ptr<void>& state, const std::string& role) {
    // From now on ora_role_enabled gives 1 only for this role; resetOracleSession re-enables every
    // role.
    static_cast<SessionSequences*>(state.get())->role = role;
}

}  // namespace molvanta::db
