#include "db/embedded/bridge_passes.h"

// Oracle's runtime errors: a zero divisor and a text compared with a
// number column fail in Oracle, where SQLite gives NULL or false.

namespace molvanta::db::bridge {

namespace {

bool isComparison(const Token& t) {
    return t.kind == TokenKind::Symbol &&
           (t.is("=") || t.is("<>") || t.is("!=") || t.is("^=") || t.is("<") || t.is(">") || t.is("<=") || t.is(">="));
}

bool isOperator(const Token& t) {
    return t.kind == TokenKind::Symbol && (t.is("+") || t.is("-") || t.is("*") || t.is("/") || t.is("||"));
}

// A column reference "a.b" or "b" spanning [b, e).
bool isColumnChain(const Tokens& t, std::size_t b, std::size_t e) {
    if (b >= e || (e - b) % 2 == 0) return false;
    for (std::size_t i = b; i < e; ++i)
        if ((i - b) % 2 == 0 ? !(isName(t[i]) && !t[i].is("NULL")) : !t[i].is(".")) return false;
    return !(e < t.size() && t[e].is("("));
}

// A text literal or a call of a function that yields text, spanning [b, e).
bool isTextCall(const Tokens& t, std::size_t b, std::size_t e) {
    if (e == b + 1 && t[b].kind == TokenKind::String) return true;
    static const char* const names[] = {"SUBSTR", "TRIM",  "LTRIM",  "RTRIM", "LPAD",   "RPAD",
                                        "REPLACE", "UPPER", "LOWER", "TO_CHAR", "CONCAT"};
    return e - b >= 3 && t[b].kind == TokenKind::Word && t[b + 1].is("(") && closeOf(t, b + 1) + 1 == e &&
           std::any_of(std::begin(names), std::end(names), [&](const char* n) { return t[b].is(n); });
}

}  // namespace

// The factor after every "/" goes through ora_divisor (ORA-01476, ORA-01722).
Tokens guardDivisors(const Tokens& in) {
    if (in.empty() || in[0].is("CREATE")) return in;
    Tokens out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        out.push_back(in[i]);
        if (!in[i].is("/") || i + 1 >= in.size()) continue;
        std::size_t b = i + 1;
        while (b < in.size() && (in[b].is("-") || in[b].is("+"))) ++b;
        if (b >= in.size()) continue;
        const std::size_t e = operandEnd(in, b);
        out.push_back(word("ora_divisor"));
        out.push_back(symbol("("));
        const Tokens factor = guardDivisors(Tokens(in.begin() + static_cast<long>(i + 1), in.begin() + static_cast<long>(e)));
        out.insert(out.end(), factor.begin(), factor.end());
        out.push_back(symbol(")"));
        i = e - 1;
    }
    return out;
}

// "column = SUBSTR(...)", "column = 'text'": the text side goes through
// ora_compare_operand, which reads it as a number when the column holds one.
Tokens numericComparisons(const Tokens& in) {
    if (in.empty() || in[0].is("CREATE")) return in;
    std::vector<std::pair<std::size_t, std::size_t>> wraps;  // text call spans
    std::vector<std::pair<std::size_t, std::size_t>> columns;
    for (std::size_t k = 1; k + 1 < in.size(); ++k) {
        if (!isComparison(in[k])) continue;
        const std::size_t ls = operandStart(in, k - 1);
        const std::size_t re = operandEnd(in, k + 1);
        if ((ls > 0 && isOperator(in[ls - 1])) || (re < in.size() && isOperator(in[re]))) continue;
        if (ls > 0 && (in[ls - 1].is("SET") || (in[0].is("UPDATE") && in[ls - 1].is(",")))) continue;  // assignments
        if (isColumnChain(in, ls, k) && isTextCall(in, k + 1, re)) {
            wraps.emplace_back(k + 1, re);
            columns.emplace_back(ls, k);
        } else if (isTextCall(in, ls, k) && isColumnChain(in, k + 1, re)) {
            wraps.emplace_back(ls, k);
            columns.emplace_back(k + 1, re);
        }
    }
    if (wraps.empty()) return in;
    Tokens out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        for (std::size_t w = 0; w < wraps.size(); ++w)
            if (wraps[w].first == i) {
                out.push_back(word("ora_compare_operand"));
                out.push_back(symbol("("));
                out.insert(out.end(), in.begin() + static_cast<long>(columns[w].first),
                           in.begin() + static_cast<long>(columns[w].second));
                out.push_back(symbol(","));
            }
        out.push_back(in[i]);
        for (const auto& [b, e] : wraps)
            if (e == i + 1) out.push_back(symbol(")"));
    }
    return out;
}

}  // namespace molvanta::db::bridge
