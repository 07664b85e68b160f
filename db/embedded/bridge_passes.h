#pragma once

// The rewrite passes of the Oracle-dialect bridge, one file each, in the
// order translateStatement runs them, and the token helpers they share.
// Only the bridge's own files include this.

#include "db/database_errors.h"
#include "db/embedded/embedded_bridge.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace molvanta::db::bridge {

using Tokens = std::vector<Token>;

// Gives every unaliased select-list expression its Oracle label, before the
// rewrites change its text (bridge_labels.cpp).
Tokens labelExpressions(const Tokens& raw);
// Names, sequences, literals and operators rewritten token by token
// (bridge_local_rewrites.cpp).
Tokens localRewrite(const Tokens& marked, const std::set<std::string>& schemas);
// Oracle's runtime errors for a zero divisor and a text compared with a
// number (bridge_runtime_errors.cpp).
Tokens guardDivisors(const Tokens& in);
Tokens numericComparisons(const Tokens& in);
// + and - that also work on dates (bridge_arithmetic.cpp).
Tokens dateAwareArithmetic(const Tokens& in);
// || that reads NULL as the empty string (bridge_concatenation.cpp).
Tokens nullSafeConcatenation(const Tokens& in);
// Query blocks: (+) outer joins, ROWNUM, UPDATE and DELETE aliases
// (bridge_query_blocks.cpp).
Tokens rewriteQueryBlocks(const Tokens& t);

inline Token word(std::string s) { return {TokenKind::Word, std::move(s)}; }
inline Token symbol(std::string s) { return {TokenKind::Symbol, std::move(s)}; }

inline bool isName(const Token& t) { return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName; }

// Index of the first depth-0 token in [b, e) accepted by `match`, or e.
template <class Match>
std::size_t findTop(const Tokens& t, std::size_t b, std::size_t e, Match match) {
    int depth = 0;
    for (std::size_t i = b; i < e; ++i) {
        if (t[i].is("(")) ++depth;
        else if (t[i].is(")")) --depth;
        else if (depth == 0 && match(t[i])) return i;
    }
    return e;
}

inline std::size_t findTopWord(const Tokens& t, std::size_t b, std::size_t e,
                               std::initializer_list<const char*> words) {
    return findTop(t, b, e, [&](const Token& tok) {
        return tok.kind == TokenKind::Word && std::any_of(words.begin(), words.end(), [&](const char* w) {
                   return tok.is(w);
               });
    });
}

// Index of the "(" that the ")" at `close` closes.
std::size_t openOf(const Tokens& t, std::size_t close);
bool isKeywordBeforeParen(const Token& t);
// The CASE of the END at `end`, and the END of the CASE at `start`.
std::size_t matchingCase(const Tokens& t, std::size_t end);
std::size_t matchingEnd(const Tokens& t, std::size_t start);
// First token of the operand that ends at `last`; one past the operand that
// starts at `first`.
std::size_t operandStart(const Tokens& t, std::size_t last);
std::size_t operandEnd(const Tokens& t, std::size_t first);
// True when a select-list item ends in an alias.
bool hasAlias(const Tokens& item);

}  // namespace molvanta::db::bridge
