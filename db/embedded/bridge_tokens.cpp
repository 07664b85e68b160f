/*
 * Finds operand boundaries in a token list for the rewriting passes. openOf and matchingCase walk
 * backward from a closing token to its opener, and matchingEnd walks forward from CASE to its END.
 * operandStart and operandEnd build on these to span a whole operand: a dotted name, a call, a
 * parenthesized group or a CASE expression. Unbalanced input raises Oracle's missing-parenthesis
 * or missing-keyword error, and hasAlias judges whether a select item ends in an alias.
 */
#include "db/embedded/bridge_passes.h"

// What several passes need: operands, CASE ... END, aliases.

namespace molvanta::db::bridge {

std::size_t openOf(const Tokens& t, std::size_t close) {
    int depth = 0;
    // Counts down from `close` inclusive; `i-- > 0` stops after index 0 without wrapping. The "("
    // that brings the depth back to zero is the match.
    for (std::size_t i = close + 1; i-- > 0;) {
        if (t[i].is(")")) ++depth;
        else if (t[i].is("(") && --depth == 0) return i;
    }
    throw DatabaseError("ORA-00907: missing right parenthesis");
}

// Words that may stand before "(" without being a function name.
bool isKeywordBeforeParen(const Token& t) {
    static const char* const words[] = {"AND",  "OR",   "NOT", "IN",    "EXISTS", "SELECT", "WHERE", "WHEN",
                                        "THEN", "ELSE", "ON",  "BY",    "AS",     "FROM",   "IS",    "LIKE",
                                        "BETWEEN", "VALUES", "SET", "DISTINCT", "ALL", "ANY", "SOME", "RETURN"};
    return t.kind == TokenKind::Word && std::any_of(std::begin(words), std::end(words), [&](const char* w) { return t.is(w); });
}

std::size_t matchingCase(const Tokens& t, std::size_t end) {
    int depth = 0;
    for (std::size_t i = end + 1; i-- > 0;) {
        if (t[i].is("END")) ++depth;
        else if (t[i].is("CASE") && --depth == 0) return i;
    }
    throw DatabaseError("ORA-00905: missing keyword");
}

std::size_t matchingEnd(const Tokens& t, std::size_t start) {
    int depth = 0;
    for (std::size_t i = start; i < t.size(); ++i) {
        if (t[i].is("CASE")) ++depth;
        else if (t[i].is("END") && --depth == 0) return i;
    }
    throw DatabaseError("ORA-00905: missing keyword");
}

// First token of the operand that ends at `last`.
std::size_t operandStart(const Tokens& t, std::size_t last) {
    std::size_t i = last;
    if (t[i].is(")")) {
        i = openOf(t, i);
        // In "f(x)" the name before "(" belongs to the operand, but a keyword such as IN or WHERE
        // before "(" does not.
        if (i > 0 && isName(t[i - 1]) && !isKeywordBeforeParen(t[i - 1])) --i;
    } else if (t[i].is("END")) {
        return matchingCase(t, i);
    }
    while (i >= 2 && t[i - 1].is(".") && isName(t[i - 2])) i -= 2;
    return i;
}

// One past the operand that starts at `first`.
std::size_t operandEnd(const Tokens& t, std::size_t first) {
    if (t[first].is("CASE")) return matchingEnd(t, first) + 1;
    if (t[first].is("(")) return closeOf(t, first) + 1;
    std::size_t i = first;
    while (i + 2 < t.size() && t[i + 1].is(".") && isName(t[i + 2])) i += 2;
    // After a dotted name such as "pkg.f", a "(" makes it a call that ends after its matching ")".
    if (i + 1 < t.size() && t[i + 1].is("(") && isName(t[i])) return closeOf(t, i + 1) + 1;
    return i + 1;
}

bool hasAlias(const Tokens& item) {
    if (item.size() < 2 || !isName(item.back()) || item.back().is("END")) return false;
    const Token& before = item[item.size() - 2];
    // "a b", "f(x) b", "1 b", "'t' b" and ":p b" count as aliased; "a" alone or "CASE ... END"
    // does not.
    return before.is("AS") || before.is(")") || isName(before) || before.kind == TokenKind::Number ||
           before.kind == TokenKind::String || before.kind == TokenKind::Parameter;
}

}  // namespace molvanta::db::bridge
