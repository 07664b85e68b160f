/*
 * Registers three one-argument SQL functions on a SQLite connection: one keeps only the digits of
 * its argument, and two fill those digits into fixed masks. Numbers are read as text the way
 * Oracle writes them. Each function is wrapped in guarded, so a thrown error becomes the
 * statement's error. A NULL argument yields NULL.
 */
#include "db/embedded/erp_routines.h"

#include "db/embedded/sql_function_support.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace molvanta::db {

namespace {

using namespace sql_functions;

std::string digitsOnly(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isdigit(static_cast<unsigned char>(c))) out += c;
    return out;
}

// Fills a mask ("000.000.000-00") with the digits, left-padded with zeros.
std::string formatDocument(const std::string& value, const std::string& mask) {
    std::string digits = digitsOnly(value);
    const auto slots = static_cast<std::size_t>(std::count(mask.begin(), mask.end(), '0'));
    // Text with no digits, or with more digits than the mask has '0' slots, comes back unchanged;
    // for example, twelve digits against the eleven slots of 000.000.000-00.
    if (digits.empty() || digits.size() > slots) return value;
    // Zeros are padded on the left, so "123" against 000.000.000-00 becomes 00000000123 and prints
    // as 000.000.001-23.
    digits.insert(0, slots - digits.size(), '0');
    std::string out;
    std::size_t k = 0;
    for (char m : mask) out += m == '0' ? digits[k++] : m;
    return out;
}

void formataCpf(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultText(ctx, formatDocument(textOf(a[0]), "000.000.000-00"));
}

void formataCnpj(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    resultText(ctx, formatDocument(textOf(a[0]), "00.000.000/0000-00"));
}

void soNumero(sqlite3_context* ctx, int, Args a) {
    if (isNull(a[0])) return sqlite3_result_null(ctx);
    // A value with no digits gives an empty string, which resultText returns as NULL.
    resultText(ctx, digitsOnly(textOf(a[0])));
}

}  // namespace

void registerErpRoutines(sqlite3* db) {
    static const Registration routines[] = {
        {"FORMATA_CPF", 1, guarded<formataCpf>, true},
        {"FORMATA_CNPJ", 1, guarded<formataCnpj>, true},
        {"SO_NUMERO", 1, guarded<soNumero>, true},
    };
    createFunctions(db, routines);
}

}  // namespace molvanta::db
