/*
 * Moves values between the session and SQLite statements. bindAll binds each named parameter by a
 * case-insensitive lookup, turning empty strings into NULL and decimals into integers or reals.
 * fetchAll steps a statement to its end and buffers the raw cells. It settles each column's type
 * from the declared type, which columnShape caches per statement, or else from the first non-NULL
 * value. It then converts every cell to that type and labels the columns in upper case unless they
 * were quoted.
 */
#include "db/embedded/embedded_values.h"

#include "common/text.h"
#include "db/database_errors.h"
#include "db/embedded/embedded_functions.h"
#include "db/embedded/embedded_session_common.h"
#include "db/value_text.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace molvanta::db {

const Value* findParam(const NamedParams& params, const std::string& name) {
    // Linear scan; when two names differ only in case, the first in the list is used.
    for (const auto& [n, v] : params)
        if (equalsIgnoringCase(n, name)) return &v;
    return nullptr;
}

namespace {

// Decimal digits become an integer when they have no fraction, else a real.
void bindDecimal(sqlite3_stmt* s, int i, const Decimal& d) {
    // Only digits with no point or exponent are tried as int64; stoll throws on
    // "12345678901234567890", which then falls through to a real.
    if (d.digits.find_first_of(".eE") == std::string::npos) {
        try {
            sqlite3_bind_int64(s, i, std::stoll(d.digits));
            return;
        } catch (const std::exception&) {
        }
    }
    const auto n = parseNumber(d.digits);
    if (!n) throw DatabaseError("ORA-01722: invalid number");
    sqlite3_bind_double(s, i, *n);
}

void bindValue(sqlite3_stmt* s, int i, const Value& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Each Value alternative maps to one SQLite storage class; Binary, the remaining case,
            // is bound as a blob.
            if constexpr (std::is_same_v<T, std::monostate>) sqlite3_bind_null(s, i);
            else if constexpr (std::is_same_v<T, std::string>) {
                if (v.empty()) sqlite3_bind_null(s, i);  // Oracle's empty string is NULL
                else sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            } else if constexpr (std::is_same_v<T, std::int64_t>) sqlite3_bind_int64(s, i, v);
            else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(s, i, v);
            else if constexpr (std::is_same_v<T, Decimal>) bindDecimal(s, i, v);
            else if constexpr (std::is_same_v<T, DateTime>) {
                // Dates are bound as their canonical text, so SQLite stores them as TEXT.
                const std::string text = canonicalDateText(v);
                sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            } else sqlite3_bind_blob(s, i, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
        },
        value);
}

// The field type of a declared Oracle column type.
std::optional<FieldType> declaredType(const char* decl) {
    // With no declared type, fetchAll derives the column's type from its values.
    if (!decl) return std::nullopt;
    std::string t = toUpperAscii(decl);
    // Blanks are removed so that "NUMBER (10, 0)" still matches the sscanf format below.
    std::erase(t, ' ');
    const auto has = [&](const char* s) { return t.find(s) != std::string::npos; };
    // The order of the tests decides: "LONG RAW" becomes "LONGRAW" and is Text because LONG is
    // tested before RAW, and FLOAT is tested before INT.
    if (has("CHAR") || has("CLOB") || has("TEXT") || has("LONG")) return FieldType::Text;
    if (has("DATE") || has("TIMESTAMP")) return FieldType::DateTime;
    if (has("BLOB") || has("RAW")) return FieldType::Binary;
    if (has("FLOAT") || has("DOUBLE") || has("REAL")) return FieldType::Float;
    if (has("INT")) return FieldType::Integer;
    if (has("NUMBER")) {
        // NUMBER(p) and NUMBER(p,0) up to 18 digits are whole numbers.
        int precision = 0, scale = 0;
        // sscanf counts the fields it reads. "NUMBER(10)" gives 1 with scale left at 0, so
        // Integer. "NUMBER(10,2)" gives scale 2, and "NUMBER(20)" exceeds 18, so both fall to
        // Decimal, as does a bare "NUMBER" (0 fields).
        const int n = std::sscanf(t.c_str() + t.find("NUMBER"), "NUMBER(%d,%d)", &precision, &scale);
        if (n >= 1 && scale == 0 && precision <= 18) return FieldType::Integer;
    }
    return FieldType::Decimal;
}

// Expressions have no declared type: numbers are Oracle NUMBERs.
FieldType typeOfValue(const Value& v) {
    // Both int64 and double give Decimal, so an expression like 1+1 is reported as an Oracle
    // NUMBER rather than an integer.
    if (std::holds_alternative<std::int64_t>(v) || std::holds_alternative<double>(v)) return FieldType::Decimal;
    if (std::holds_alternative<Binary>(v)) return FieldType::Binary;
    return FieldType::Text;
}

Value rawCell(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(s, i)};
        case SQLITE_FLOAT: return sqlite3_column_double(s, i);
        case SQLITE_BLOB: {
            // A zero-length blob can come back as a null pointer, so "" is used as the source with
            // length 0.
            const auto* p = static_cast<const char*>(sqlite3_column_blob(s, i));
            return Binary{std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)))};
        }
        case SQLITE_TEXT: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
            std::string text(p, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
            // Empty text reads back as NULL, the counterpart of binding an empty string as NULL.
            if (text.empty()) return std::monostate{};
            return text;
        }
        default: return std::monostate{};
    }
}

std::string numberText(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return plainDecimal(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    // Callers reach this only with int64, double, text or Binary; rawCell yields nothing else once
    // NULL is excluded.
    return std::get<Binary>(v).bytes;
}

double numberOf(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    const auto n = parseNumber(numberText(v));
    if (!n) throw DatabaseError("ORA-01722: invalid number");
    return *n;
}

Value convert(const Value& raw, FieldType type) {
    // NULL stays NULL whatever the target type.
    if (std::holds_alternative<std::monostate>(raw)) return raw;
    switch (type) {
        case FieldType::Text: return numberText(raw);
        case FieldType::Integer:
            if (const auto* i = std::get_if<std::int64_t>(&raw)) return *i;
            // llround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
            return std::int64_t{std::llround(numberOf(raw))};
        case FieldType::Float: return numberOf(raw);
        case FieldType::Decimal:
            // Only text is checked here; an integer or real always yields valid digits.
            if (std::holds_alternative<std::string>(raw) && !parseNumber(numberText(raw)))
                throw DatabaseError("ORA-01722: invalid number");
            return Decimal{numberText(raw)};
        case FieldType::DateTime: {
            const auto d = parseDateText(numberText(raw));
            if (!d) throw DatabaseError("ORA-01861: literal does not match format string");
            return *d;
        }
        case FieldType::Binary: return Binary{numberText(raw)};
    }
    return raw;
}

// Unquoted labels come back in upper case without blanks, as Oracle reports
// them; labels written in double quotes keep their letters.
std::string oracleLabel(const std::string& name, const std::set<std::string>& quoted) {
    // Quoted names keep their letters. Otherwise blanks are dropped and all but string literals
    // are upper-cased, so "count(x) + 1" becomes "COUNT(X)+1".
    if (quoted.contains(name)) return name;
    std::string out;
    for (const auto& t : tokenize(name))
        if (t.kind != TokenKind::Space) out += t.kind == TokenKind::String ? t.text : t.upper();
    return out;
}

bool sameShape(sqlite3_stmt* s, const std::vector<ColumnShape>& shape) {
    // The shape matches only when the column count, each name and each declared type, both
    // presence and text, are unchanged.
    if (static_cast<int>(shape.size()) != sqlite3_column_count(s)) return false;
    for (int i = 0; i < static_cast<int>(shape.size()); ++i) {
        const auto& column = shape[static_cast<std::size_t>(i)];
        const char* name = sqlite3_column_name(s, i);
        const char* declared = sqlite3_column_decltype(s, i);
        if (!name || column.name != name || column.hasDeclared != (declared != nullptr) ||
            (declared && column.declared != declared))
            return false;
    }
    return true;
}

// Labels and declared types of the result columns: the same statement runs
// on every call, so they are worked out once, and again only when SQLite
// names or declares its columns differently (after a schema change).
const std::vector<ColumnShape>& columnShape(sqlite3_stmt* s, CachedStatement& statement) {
    auto& shape = statement.columns;
    if (sameShape(s, shape)) return shape;
    shape.clear();
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
        ColumnShape column;
        const char* name = sqlite3_column_name(s, i);
        // SQLite returns a null name only when it cannot allocate one.
        if (!name) throw DatabaseError("ORA-04030: out of process memory");
        const char* declared = sqlite3_column_decltype(s, i);
        column.name = name;
        column.hasDeclared = declared != nullptr;
        if (declared) column.declared = declared;
        column.label = oracleLabel(column.name, statement.quoted);
        column.type = declaredType(declared);
        shape.push_back(std::move(column));
    }
    return shape;
}

}  // namespace

void bindAll(sqlite3_stmt* s, const NamedParams& params) {
    // SQLite numbers parameters from 1; name + 1 skips the leading prefix character such as ':'.
    // An unnamed '?' has no name and so fails as unbound.
    for (int i = 1; i <= sqlite3_bind_parameter_count(s); ++i) {
        const char* name = sqlite3_bind_parameter_name(s, i);
        const Value* v = name ? findParam(params, name + 1) : nullptr;
        if (!v) throw DatabaseError("ORA-01008: not all variables bound");
        bindValue(s, i, *v);
    }
}

ResultSet fetchAll(sqlite3* db, sqlite3_stmt* s, CachedStatement& statement, long long& changes) {
    ResultSet result;
    const auto& shape = columnShape(s, statement);
    const int n = static_cast<int>(shape.size());
    // Rows are buffered raw because a column's type may be settled only at a later row, and
    // conversion must use one type for the whole column.
    std::vector<std::vector<Value>> raw;
    std::vector<std::optional<FieldType>> types;
    types.reserve(shape.size());
    for (const auto& column : shape) types.push_back(column.type);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::vector<Value> row;
        for (int i = 0; i < n; ++i) {
            row.push_back(rawCell(s, i));
            auto& type = types[static_cast<std::size_t>(i)];
            // An untyped column takes its type from its first non-NULL cell; a value carrying
            // dateSubtype makes it DateTime.
            if (!type && !std::holds_alternative<std::monostate>(row.back()))
                type = sqlite3_value_subtype(sqlite3_column_value(s, i)) == dateSubtype ? FieldType::DateTime
                                                                                          : typeOfValue(row.back());
        }
        raw.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db)));
    // The change count is reported only for statements that return no columns.
    changes = n == 0 ? sqlite3_changes64(db) : 0;
    for (int i = 0; i < n; ++i)
        result.columns.push_back({shape[static_cast<std::size_t>(i)].label, types[static_cast<std::size_t>(i)].value_or(FieldType::Text)});
    for (auto& row : raw) {
        for (int i = 0; i < n; ++i) row[static_cast<std::size_t>(i)] = convert(row[static_cast<std::size_t>(i)], result.columns[static_cast<std::size_t>(i)].type);
        result.rows.push_back(std::move(row));
    }
    return result;
}

}  // namespace molvanta::db
