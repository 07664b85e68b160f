/*
 * Rewrites chains of + and - into nested calls, left to right: "SELECT a + b - c FROM t" becomes
 * "SELECT ora_sub(ora_add(a, b), c) FROM t". range scans the tokens and starts a chain wherever a
 * term begins an expression. termEnd lets *, / and % bind tighter, so a whole product is one
 * operand. term copies each operand and searches its parentheses and CASE blocks for chains of
 * their own. Statements starting with CREATE are returned unchanged.
 */
#include "db/embedded/bridge_passes.h"

// + and - go through ora_add/ora_sub, which also add days to dates and
// subtract dates, as Oracle does.

namespace molvanta::db::bridge {

namespace {

// Words that end or join clauses rather than naming a value; such a word never starts a term.
bool isReserved(const Token& t) {
    static const char* const words[] = {
        "SELECT", "FROM",  "WHERE", "AND",    "OR",     "NOT",       "EXISTS", "DISTINCT", "ALL",    "IS",
        "IN",     "LIKE",  "BETWEEN", "WHEN", "THEN",   "ELSE",      "END",    "AS",       "ON",     "BY",
        "GROUP",  "ORDER", "HAVING", "UNION", "INTERSECT", "EXCEPT", "MINUS",  "JOIN",     "LEFT",   "INNER",
        "VALUES", "SET",   "INTO",  "UPDATE", "DELETE", "INSERT",    "WITH",   "PRIOR",    "ESCAPE", "ASC",
        "DESC",   "NULLS", "OVER",  "PARTITION", "FOR", "LIMIT"};
    return t.kind == TokenKind::Word && std::any_of(std::begin(words), std::end(words), [&](const char* w) { return t.is(w); });
}

// True when an operand may begin right after `before`. A term after any other token, such as a
// name or ")", is copied as it is rather than starting a chain.
bool startsExpression(const Token& before) {
    static const char* const symbols[] = {"(", ",", "=", "<>", "!=", "^=", "<", ">", "<=", ">=", "||", ";"};
    static const char* const words[] = {"SELECT", "WHERE", "AND", "OR",  "NOT",      "WHEN",   "THEN", "ELSE",
                                        "ON",     "BY",    "SET", "HAVING", "BETWEEN", "RETURN", "CASE", "DISTINCT"};
    if (before.kind == TokenKind::Symbol)
        return std::any_of(std::begin(symbols), std::end(symbols), [&](const char* w) { return before.is(w); });
    return before.kind == TokenKind::Word &&
           std::any_of(std::begin(words), std::end(words), [&](const char* w) { return before.is(w); });
}

// A leading "-" or "+" counts as a term start, so a unary sign can open a chain: "- a + b" gives
// ora_add(- a, b).
bool startsTerm(const Token& t) {
    return t.kind == TokenKind::Number || t.kind == TokenKind::String || t.kind == TokenKind::Parameter ||
           t.kind == TokenKind::QuotedName || t.is("(") || t.is("-") || t.is("+") ||
           (t.kind == TokenKind::Word && !isReserved(t));
}

class Arithmetic {
public:
    explicit Arithmetic(const Tokens& t) : t_(t) {}

    // Copies [b, e) and rewrites every chain it finds. A parenthesis that does not start a chain
    // is copied with its contents rewritten recursively, so chains inside function arguments and
    // sub-selects are reached.
    Tokens range(std::size_t b, std::size_t e) const {
        Tokens out;
        for (std::size_t i = b; i < e;) {
            if (startsTerm(t_[i]) && (i == b || startsExpression(t_[i - 1]))) {
                i = additive(i, e, out);
            } else if (t_[i].is("(")) {
                const std::size_t c = closeOf(t_, i);
                out.push_back(t_[i]);
                append(out, range(i + 1, c));
                out.push_back(t_[c]);
                i = c + 1;
            } else {
                out.push_back(t_[i++]);
            }
        }
        return out;
    }

private:
    const Tokens& t_;

    static void append(Tokens& out, const Tokens& more) { out.insert(out.end(), more.begin(), more.end()); }

    // A term's own tokens; only what is nested in it (parentheses, CASE)
    // is searched for further arithmetic.
    Tokens term(std::size_t b, std::size_t e) const {
        Tokens out;
        for (std::size_t i = b; i < e; ++i) {
            const bool group = t_[i].is("(") || t_[i].is("CASE");
            const std::size_t c = t_[i].is("(") ? closeOf(t_, i) : t_[i].is("CASE") ? matchingEnd(t_, i) : i;
            out.push_back(t_[i]);
            if (!group) continue;
            append(out, range(i + 1, c));
            out.push_back(t_[c]);
            i = c;
        }
        return out;
    }

    // One past a factor: unary signs, then a primary.
    std::size_t factorEnd(std::size_t i, std::size_t e) const {
        while (i < e && (t_[i].is("-") || t_[i].is("+"))) ++i;
        return i < e ? std::min(e, operandEnd(t_, i)) : e;
    }

    // One past a product: in "a * b / c + d" it stops before "+". The check j + 1 < e keeps an
    // operator in the last position out of the product.
    std::size_t termEnd(std::size_t i, std::size_t e) const {
        std::size_t j = factorEnd(i, e);
        while (j + 1 < e && (t_[j].is("*") || t_[j].is("/") || t_[j].is("%"))) j = factorEnd(j + 1, e);
        return j;
    }

    // Rewrites "a + b - c" from i; returns one past it.
    std::size_t additive(std::size_t i, std::size_t e, Tokens& out) const {
        // terms holds [begin, end) of each operand, and adds records whether the operator before
        // operand k+1 is +. A + or - is taken as an operator only when a term follows it.
        std::vector<std::pair<std::size_t, std::size_t>> terms{{i, termEnd(i, e)}};
        std::vector<bool> adds;
        while (terms.back().second + 1 < e && (t_[terms.back().second].is("+") || t_[terms.back().second].is("-")) &&
               startsTerm(t_[terms.back().second + 1])) {
            const std::size_t op = terms.back().second;
            adds.push_back(t_[op].is("+"));
            terms.emplace_back(op + 1, termEnd(op + 1, e));
        }
        Tokens expression = term(terms[0].first, terms[0].second);
        // Each step wraps the expression built so far. For "a + b - c", k = 0 gives ora_add(a, b)
        // and k = 1 gives ora_sub(ora_add(a, b), c). A lone term with no operator is copied
        // through term.
        for (std::size_t k = 0; k < adds.size(); ++k) {
            Tokens call{word(adds[k] ? "ora_add" : "ora_sub"), symbol("(")};
            append(call, expression);
            call.push_back(symbol(","));
            append(call, term(terms[k + 1].first, terms[k + 1].second));
            call.push_back(symbol(")"));
            expression = std::move(call);
        }
        append(out, expression);
        return terms.back().second;
    }
};

}  // namespace

Tokens dateAwareArithmetic(const Tokens& in) {
    if (in.empty() || in[0].is("CREATE")) return in;
    return Arithmetic(in).range(0, in.size());
}

}  // namespace molvanta::db::bridge
