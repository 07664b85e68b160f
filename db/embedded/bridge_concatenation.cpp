/*
 * Wraps each operand next to || in IFNULL(operand, ''). It collects the operand spans first, then
 * inserts the openings and closings while copying the tokens.
 */
#include "db/embedded/bridge_passes.h"

// Oracle's || reads NULL as the empty string.

namespace molvanta::db::bridge {

// Each operand of || becomes IFNULL(operand, ''): SQLite's || would give NULL.
Tokens nullSafeConcatenation(const Tokens& in) {
    // A set, so the same span found from both sides of a shared operand is kept once. Spans that
    // open at one token are opened in order of falling end, so the longer span opens outside the
    // shorter.
    std::set<std::pair<std::size_t, std::size_t>> spans;
    for (std::size_t k = 1; k + 1 < in.size(); ++k) {
        if (!in[k].is("||")) continue;
        spans.emplace(operandStart(in, k - 1), k);
        spans.emplace(k + 1, operandEnd(in, k + 1));
    }
    if (spans.empty()) return in;
    Tokens out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        for (auto it = spans.rbegin(); it != spans.rend(); ++it)
            if (it->first == i) {
                out.push_back(word("IFNULL"));
                out.push_back(symbol("("));
            }
        out.push_back(in[i]);
        for (const auto& [b, e] : spans)
            if (e == i + 1) {
                out.push_back(symbol(","));
                out.push_back({TokenKind::String, "''"});
                out.push_back(symbol(")"));
            }
    }
    return out;
}

}  // namespace molvanta::db::bridge
