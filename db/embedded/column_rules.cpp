/*
 * Holds values written to SQLite tables to the rules of their Oracle declared types. columnRule
 * reads a declared type into a ColumnRule, and declareColumnTypes rewrites CREATE and ALTER TABLE
 * so that SQLite keeps a declaration such as "VARCHAR2(10 CHAR)" whole. registerColumnRules
 * installs ora_column_value, which pads, rounds, converts or rejects one value. enforceColumnRules
 * passes the stored rows through that function, then creates AFTER INSERT and AFTER UPDATE
 * triggers that do the same for rows written later. The function must be registered on the
 * connection before enforceColumnRules runs or any trigger fires, since both call it by name.
 */
#include "db/embedded/column_rules.h"

#include "db/database_errors.h"
#include "db/embedded/embedded_bridge.h"
#include "db/embedded/oracle_formats.h"
#include "db/value_text.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace molvanta::db {

namespace {

using Tokens = std::vector<Token>;

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string trimmed(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    // All spaces give an empty string; otherwise the length runs from the first to the last
    // non-space character inclusive.
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// "NUMBER(12, 3)" -> NUMBER and {"12", "3"}; "VARCHAR2(10 CHAR)" -> {"10 CHAR"}.
std::pair<std::string, std::vector<std::string>> typeParts(std::string_view declared) {
    const std::string upper = toUpperAscii(std::string(declared));
    const auto open = upper.find('(');
    std::vector<std::string> arguments;
    if (open != std::string::npos) {
        const std::string inner = upper.substr(open + 1, upper.find(')', open) - open - 1);
        for (std::size_t b = 0;;) {
            const auto comma = inner.find(',', b);
            // When no comma is left, comma - b is huge and substr takes the rest, so "12, 3"
            // yields "12" and then "3".
            arguments.push_back(trimmed(std::string_view(inner).substr(b, comma - b)));
            if (comma == std::string::npos) break;
            b = comma + 1;
        }
    }
    // Without "(", open is npos and the whole text is the name.
    return {trimmed(std::string_view(upper).substr(0, open)), arguments};
}

std::optional<int> wholeNumber(std::string s) {
    std::erase(s, ' ');  // the bridge writes "- 2"
    int n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    // from_chars accepts a leading '-', so "- 2" reads as -2; trailing text such as "10 CHAR" is
    // refused.
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return n;
}

ColumnRule textRule(const std::string& name, const std::vector<std::string>& arguments) {
    ColumnRule rule;
    rule.padded = isOneOf(name, {"CHAR", "NCHAR", "CHARACTER"});
    rule.characters = name.starts_with("N");  // national types count characters
    // A bare CHAR holds 1 character; a bare VARCHAR2 has an empty size, so no length rule applies.
    std::string size = arguments.empty() ? (rule.padded ? "1" : "") : arguments.front();
    if (size.ends_with(" CHAR") || size.ends_with(" BYTE")) {
        // An explicit BYTE or CHAR overrides the national default: "NVARCHAR2(10 BYTE)" counts
        // bytes. The five characters " CHAR" or " BYTE" are cut off before the number is read.
        rule.characters = size.ends_with(" CHAR");
        size = trimmed(std::string_view(size).substr(0, size.size() - 5));
    }
    const auto length = wholeNumber(size);
    if (!length) return {};  // VARCHAR2 without a length: nothing to hold it to
    rule.kind = ColumnRule::Kind::Text;
    rule.length = *length;
    return rule;
}

ColumnRule numberRule(const std::vector<std::string>& arguments) {
    ColumnRule rule;
    rule.kind = ColumnRule::Kind::Number;
    if (arguments.empty()) return rule;
    // "*" or an unreadable precision means 38; the scale defaults to 0 and may be negative, as in
    // NUMBER(5,-2).
    rule.precision = arguments[0] == "*" ? 38 : wholeNumber(arguments[0]).value_or(38);
    if (arguments.size() > 1) rule.scale = wholeNumber(arguments[1]).value_or(0);
    return rule;
}

// ---- values ----

std::string text(sqlite3_value* v) {
    const auto* p = sqlite3_value_text(v);
    // The byte count is read after sqlite3_value_text, so it measures that text.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string();
}

std::size_t characterCount(const std::string& s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void resultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void fitText(sqlite3_context* ctx, sqlite3_value* v, const ColumnRule& rule, const std::string& column) {
    // Blobs are stored as they come, with no length check.
    if (sqlite3_value_type(v) == SQLITE_BLOB) return sqlite3_result_value(ctx, v);
    const std::string s = text(v);
    const std::size_t actual = rule.characters ? characterCount(s) : s.size();
    const auto maximum = static_cast<std::size_t>(rule.length);
    if (actual > maximum)
        throw OracleError("ORA-12899: value too large for column " + column + " (actual: " + std::to_string(actual) +
                          ", maximum: " + std::to_string(maximum) + ")");
    // An unpadded column, or a value already at full length, keeps the original value and its
    // storage type; CHAR(5) turns "AB" into "AB   ".
    if (!rule.padded || actual == maximum) return sqlite3_result_value(ctx, v);
    resultText(ctx, s + std::string(maximum - actual, ' '));
}

// The number as plain decimal text; text that is no number fails.
std::string decimalText(sqlite3_value* v) {
    // Integers convert exactly and floats through plainDecimal; text counts only when parseNumber
    // reads it, and any other type fails.
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
        case SQLITE_FLOAT: return plainDecimal(sqlite3_value_double(v));
        case SQLITE_TEXT:
            if (const auto n = parseNumber(text(v))) return plainDecimal(*n);
            [[fallthrough]];
        default: throw OracleError("ORA-01722: invalid number");
    }
}

std::string withoutLeadingZeros(const std::string& digits) {
    const auto first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// The digits of |value| x 10^scale, rounded half away from zero, as Oracle
// rounds a value to its column's scale. Decimal digits, not the binary
// fraction: 1.005 is 1.01 at scale 2.
std::string scaledDigits(const std::string& plain, int scale) {
    const std::string body = plain.front() == '-' ? plain.substr(1) : plain;
    const auto dot = body.find('.');
    const std::string fraction = dot == std::string::npos ? "" : body.substr(dot + 1);
    std::string digits = body.substr(0, dot) + fraction;
    const long long drop = static_cast<long long>(fraction.size()) - scale;
    // No digits are dropped, so the fraction is padded out: "1.5" at scale 3 gives "1500".
    if (drop <= 0) return withoutLeadingZeros(digits + std::string(static_cast<std::size_t>(-drop), '0'));
    const auto dropped = static_cast<std::size_t>(drop);
    // Leading zeros keep a digit to round on: "5" at scale -1 becomes "05", kept "0" rounds up to
    // "1", which means 10.
    if (dropped >= digits.size()) digits.insert(0, dropped - digits.size() + 1, '0');
    std::string kept = digits.substr(0, digits.size() - dropped);
    // Trace of "-1.005" at scale 2: the sign is dropped, digits "1005", drop 1, kept "100". The
    // dropped digit '5' rounds it up to "101", which means 1.01.
    if (digits[kept.size()] >= '5') {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) kept.insert(kept.begin(), '1');
        else ++kept[i - 1];
    }
    return withoutLeadingZeros(kept);
}

// Digits x 10^-scale back to a number: an integer when it has no fraction.
void resultScaled(sqlite3_context* ctx, bool negative, std::string digits, int scale) {
    if (scale <= 0) {
        digits += std::string(static_cast<std::size_t>(-scale), '0');
    } else {
        const auto places = static_cast<std::size_t>(scale);
        // Leading zeros keep one digit before the point: "5" at scale 3 becomes "0005", then
        // "0.005".
        if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
        digits.insert(digits.size() - places, ".");
        // Trailing zeros and a bare point are trimmed: "100" at scale 2 goes "1.00", "1.", "1".
        digits.erase(digits.find_last_not_of('0') + 1);
        if (digits.back() == '.') digits.pop_back();
    }
    const bool zero = digits == "0";
    // A value that rounds to zero is written without a minus sign.
    const std::string number = (negative && !zero ? "-" : "") + digits;
    // A whole number of up to 18 digits always fits in int64; longer or fractional values go
    // through parseNumber to a double.
    if (digits.find('.') == std::string::npos && digits.size() <= 18)
        return sqlite3_result_int64(ctx, std::stoll(number));
    sqlite3_result_double(ctx, *parseNumber(number));
}

void fitNumber(sqlite3_context* ctx, sqlite3_value* v, const ColumnRule& rule) {
    // decimalText runs for every number column, so text that is no number, or a blob, fails with
    // ORA-01722 even where no precision is declared.
    const std::string plain = decimalText(v);
    if (!rule.precision) {
        // Without a precision, integer and float values keep their storage as they are.
        if (sqlite3_value_type(v) != SQLITE_TEXT) return sqlite3_result_value(ctx, v);
        return resultScaled(ctx, plain.front() == '-', scaledDigits(plain, 0), 0);
    }
    const std::string digits = scaledDigits(plain, rule.scale);
    // The precision counts the digits of the scaled value. In NUMBER(5,2), 123.456 gives "12346"
    // (5 digits) and is stored as 123.46, while 1234.5 gives "123450" (6 digits) and fails. Zero
    // always fits.
    if (digits != "0" && digits.size() > static_cast<std::size_t>(*rule.precision))
        throw OracleError("ORA-01438: value larger than specified precision allowed for this column");
    resultScaled(ctx, plain.front() == '-', digits, rule.scale);
}

void fitDate(sqlite3_context* ctx, sqlite3_value* v, bool wholeSeconds) {
    // Numbers are refused before any text is parsed, so a date column never takes one.
    if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT)
        throw OracleError("ORA-00932: inconsistent datatypes: expected DATE got NUMBER");
    auto d = parseDateText(text(v));
    if (!d) throw OracleError("ORA-01861: literal does not match format string");
    // DATE drops fractional seconds and TIMESTAMP keeps them; either way, the canonical date text
    // is stored.
    if (wholeSeconds) d->millisecond = 0;
    resultText(ctx, canonicalDateText(*d));
}

// ora_column_value(value, declared type, column label)
void columnValue(sqlite3_context* ctx, int, sqlite3_value** a) {
    // NULL passes every rule and is checked before the declared type is read.
    if (sqlite3_value_type(a[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    try {
        const ColumnRule rule = columnRule(text(a[1]));
        switch (rule.kind) {
            case ColumnRule::Kind::Text: return fitText(ctx, a[0], rule, text(a[2]));
            case ColumnRule::Kind::Number: return fitNumber(ctx, a[0], rule);
            case ColumnRule::Kind::Date: return fitDate(ctx, a[0], true);
            case ColumnRule::Kind::Timestamp: return fitDate(ctx, a[0], false);
            case ColumnRule::Kind::None: return sqlite3_result_value(ctx, a[0]);
        }
    } catch (const std::exception& e) {
        // Any failure, including the Oracle errors the fit functions throw, becomes the SQL error
        // of this call and fails the statement. The length -1 reads the message up to its NUL.
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// ---- triggers ----

std::string quotedName(const std::string& name) {
    std::string out = "\"";
    // Doubles embedded quotes: a"b becomes "a""b".
    for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string literal(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// "SCHEMA"."TABLE"."COLUMN", as Oracle names the column in its errors.
std::string columnLabel(const std::string& table, const std::string& column) {
    std::string label;
    // Each dot-separated part of the table name is upper-cased and quoted: "hr.emp" with "name"
    // gives "HR"."EMP"."NAME".
    for (std::size_t b = 0;;) {
        const auto dot = table.find('.', b);
        label += quotedName(toUpperAscii(table.substr(b, dot - b))) + ".";
        if (dot == std::string::npos) break;
        b = dot + 1;
    }
    return label + quotedName(toUpperAscii(column));
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases it.
        const std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError(message);
    }
}

struct RuledColumn {
    std::string name, declared;
};

std::vector<RuledColumn> ruledColumns(sqlite3* db, const std::string& table) {
    sqlite3_stmt* raw = nullptr;
    // The table name is bound as a parameter; the type column gives each column's declared type
    // text.
    if (sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &raw, nullptr) != SQLITE_OK)
        throw DatabaseError(sqlite3_errmsg(db));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> info(raw, sqlite3_finalize);
    sqlite3_bind_text(raw, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<RuledColumn> columns;
    while (sqlite3_step(raw) == SQLITE_ROW) {
        RuledColumn c{reinterpret_cast<const char*>(sqlite3_column_text(raw, 0)),
                      reinterpret_cast<const char*>(sqlite3_column_text(raw, 1))};
        // Only columns whose type has a rule are kept, so a CLOB column gets no trigger work.
        if (columnRule(c.declared).kind != ColumnRule::Kind::None) columns.push_back(std::move(c));
    }
    return columns;
}

}  // namespace

ColumnRule columnRule(std::string_view declared) {
    const auto [name, arguments] = typeParts(declared);
    if (isOneOf(name, {"VARCHAR2", "VARCHAR", "NVARCHAR2", "CHAR", "NCHAR", "CHARACTER"}))
        return textRule(name, arguments);
    if (isOneOf(name, {"NUMBER", "NUMERIC", "DECIMAL", "DEC"})) return numberRule(arguments);
    // Integer types hold whole numbers of up to 38 digits, so fractions round away.
    if (isOneOf(name, {"INTEGER", "INT", "SMALLINT"})) return numberRule({"38", "0"});
    if (isOneOf(name, {"FLOAT", "REAL", "DOUBLE PRECISION", "BINARY_FLOAT", "BINARY_DOUBLE"})) return numberRule({});
    ColumnRule rule;
    if (name == "DATE") rule.kind = ColumnRule::Kind::Date;
    else if (name.starts_with("TIMESTAMP")) rule.kind = ColumnRule::Kind::Timestamp;
    return rule;
}

std::optional<std::string> definedTable(const Tokens& t) {
    if (t.size() < 3 || !(t[0].is("CREATE") || t[0].is("ALTER")) || !t[1].is("TABLE")) return std::nullopt;
    std::size_t end = 3;
    while (end + 1 < t.size() && t[end].is(".")) end += 2;
    return qualifiedName(Tokens(t.begin() + 2, t.begin() + static_cast<long>(std::min(end, t.size()))));
}

Tokens declareColumnTypes(const Tokens& t) {
    if (!definedTable(t)) return t;
    Tokens out;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const std::string word = t[i].isWord() ? t[i].upper() : std::string();
        // Only a type word right after a column name counts as a column type.
        const bool typed = isOneOf(word, {"VARCHAR2", "VARCHAR", "NVARCHAR2", "CHAR", "NCHAR"}) && i > 0 &&
                           (t[i - 1].isWord() || t[i - 1].kind == TokenKind::QuotedName);
        if (!typed) {
            out.push_back(t[i]);
            continue;
        }
        if (i + 4 < t.size() && t[i + 1].is("(") && t[i + 2].kind == TokenKind::Number &&
            (t[i + 3].is("BYTE") || t[i + 3].is("CHAR")) && t[i + 4].is(")")) {
            // The five tokens of "VARCHAR2(10 CHAR)" become one quoted-name token, so the BYTE or
            // CHAR qualifier stays in the declared type.
            out.push_back({TokenKind::QuotedName, "\"" + word + "(" + t[i + 2].text + " " + t[i + 3].upper() + ")\""});
            i += 4;
        } else {
            // Any other type is copied unchanged with its "(...)"; i moves to the ")" so the loop
            // resumes after it.
            const std::size_t end = i + 1 < t.size() && t[i + 1].is("(") ? closeOf(t, i + 1) : i;
            out.insert(out.end(), t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(end + 1));
            i = end;
        }
        // Oracle compares CHAR values blank-padded: 'AB' equals 'AB ' there.
        if (word == "CHAR" || word == "NCHAR")
            for (const char* w : {"COLLATE", "RTRIM"}) out.push_back({TokenKind::Word, w});
    }
    return out;
}

void registerColumnRules(sqlite3* db) {
    sqlite3_create_function_v2(db, "ora_column_value", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, columnValue,
                               nullptr, nullptr, nullptr);
}

// AFTER triggers: a value the rule changes (rounded, padded, cut to the
// second) is written back to its row; a value the rule refuses fails the
// statement, and SQLite undoes the statement's rows with it.
void enforceColumnRules(sqlite3* db, const std::string& table) {
    // Both triggers are dropped first, so a second call, such as one after ALTER TABLE, rebuilds
    // them from the current columns, and a table with no ruled columns is left with none.
    const std::string insertTrigger = quotedName("ora_rules:" + table + ":insert");
    const std::string updateTrigger = quotedName("ora_rules:" + table + ":update");
    exec(db, "DROP TRIGGER IF EXISTS " + insertTrigger + "; DROP TRIGGER IF EXISTS " + updateTrigger);
    const auto columns = ruledColumns(db, table);
    if (columns.empty()) return;
    // differs tests the NEW values for the trigger's WHEN, rowDiffers tests stored values for the
    // one-off UPDATE, assignments rewrites each ruled column, and names lists them for UPDATE OF.
    std::string differs, rowDiffers, assignments, names;
    for (const auto& c : columns) {
        const std::string column = quotedName(c.name);
        // Closes each call; for NAME VARCHAR2(10) in hr.emp it reads ", 'VARCHAR2(10)',
        // '"HR"."EMP"."NAME"')".
        const std::string rule = ", " + literal(c.declared) + ", " + literal(columnLabel(table, c.name)) + ")";
        const std::string separator = names.empty() ? "" : ", ";
        const std::string either = names.empty() ? "" : " OR ";
        // BINARY: a CHAR column's own collation would take 'AB' for 'AB '.
        const auto differ = [&](const std::string& value) {
            // IS NOT counts NULL as equal to NULL, and ora_column_value returns NULL for NULL, so
            // a NULL never counts as differing.
            return value + " COLLATE BINARY IS NOT ora_column_value(" + value + rule;
        };
        differs += either + differ("NEW." + column);
        rowDiffers += either + differ(column);
        assignments += separator + column + " = ora_column_value(" + column + rule;
        names += separator + column;
    }
    const std::string target = quotedName(table);
    // Stored rows are brought under the rules; a refused value fails this UPDATE, and exec throws
    // its message.
    exec(db, "UPDATE " + target + " SET " + assignments + " WHERE " + rowDiffers);
    // The WHEN calls the function on each new value, so a refused value fails the write there. A
    // value already in its stored form causes no second write, and a rewritten row makes the WHEN
    // false if it is checked again.
    const std::string body = " FOR EACH ROW WHEN " + differs + " BEGIN UPDATE " + target + " SET " + assignments +
                             " WHERE rowid = NEW.rowid; END";
    exec(db, "CREATE TRIGGER " + insertTrigger + " AFTER INSERT ON " + target + body);
    // UPDATE OF lists only ruled columns, so an update of other columns fires nothing.
    exec(db, "CREATE TRIGGER " + updateTrigger + " AFTER UPDATE OF " + names + " ON " + target + body);
}

}  // namespace molvanta::db
