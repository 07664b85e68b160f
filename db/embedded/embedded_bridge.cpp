#include "db/embedded/embedded_bridge.h"

#include "db/database_errors.h"
#include "db/embedded/column_rules.h"
#include "db/embedded/user_locks.h"

#include <algorithm>
#include <optional>

namespace molvanta::db {

namespace {

using Tokens = std::vector<Token>;

Token word(std::string s) { return {TokenKind::Word, std::move(s)}; }
Token symbol(std::string s) { return {TokenKind::Symbol, std::move(s)}; }

bool isName(const Token& t) { return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName; }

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

std::size_t findTopWord(const Tokens& t, std::size_t b, std::size_t e, std::initializer_list<const char*> words) {
    return findTop(t, b, e, [&](const Token& tok) {
        return tok.kind == TokenKind::Word && std::any_of(words.begin(), words.end(), [&](const char* w) {
                   return tok.is(w);
               });
    });
}

// ---- Pass 1: rewrites that look at a few neighbouring tokens only. ----

Tokens sequenceCall(const std::string& name, const std::string& which) {
    return {word(equalsIgnoringCase(which, "NEXTVAL") ? "ora_nextval" : "ora_currval"), symbol("("),
            {TokenKind::String, "'" + name + "'"}, symbol(")")};
}

// A run "a . b . c" starting at i; returns one past its end.
std::size_t nameChainEnd(const Tokens& in, std::size_t i) {
    std::size_t j = i + 1;
    while (j + 1 < in.size() && in[j].is(".") && isName(in[j + 1])) j += 2;
    return j;
}

// "INTO s.t (", "TABLE s.t (", "REFERENCES s.t (" and, in DDL, "ON s.t (" name
// a table followed by a column list, not a function call.
bool namesTable(const Tokens& in, std::size_t i) {
    if (i == 0) return false;
    const Token& before = in[i - 1];
    return before.is("INTO") || before.is("TABLE") || before.is("REFERENCES") || before.is("VIEW") ||
           (before.is("ON") && in[0].is("CREATE"));
}

void rewriteNameChain(const Tokens& in, std::size_t i, std::size_t j, const std::set<std::string>& schemas,
                      Tokens& out) {
    Tokens chain;
    for (std::size_t k = i; k < j; k += 2) chain.push_back(in[k]);
    const Token& last = chain.back();
    if (chain.size() >= 2 && (last.is("NEXTVAL") || last.is("CURRVAL"))) {
        const Tokens seq(chain.begin(), chain.end() - 1);
        for (auto& t : sequenceCall(qualifiedName(seq), last.text)) out.push_back(t);
    } else if (chain.size() >= 2 && j < in.size() && in[j].is("(") && !namesTable(in, i)) {
        out.push_back(last);  // schema.function( or package.function(
    } else if (chain.size() >= 2 && chain[0].isWord() && schemas.contains(chain[0].upper())) {
        if (chain.size() == 2) {
            out.push_back({TokenKind::QuotedName, "\"" + chain[0].upper() + "." + identifierName(chain[1]) + "\""});
        } else {
            out.push_back(chain[1]);  // schema.table.column: the table is reachable by its bare name
            for (std::size_t k = 2; k < chain.size(); ++k) {
                out.push_back(symbol("."));
                out.push_back(chain[k]);
            }
        }
    } else {
        out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(j));
    }
}

// "( + )" becomes one token, so "A.X(+)" is never read as a function call.
Tokens markOuterJoins(const Tokens& in) {
    Tokens out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i].is("(") && i + 2 < in.size() && in[i + 1].is("+") && in[i + 2].is(")")) {
            out.push_back(symbol("(+)"));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

Tokens localRewrite(const Tokens& marked, const std::set<std::string>& schemas) {
    const Tokens in = markOuterJoins(marked);
    Tokens out;
    for (std::size_t i = 0; i < in.size();) {
        const Token& t = in[i];
        const Token* next = i + 1 < in.size() ? &in[i + 1] : nullptr;
        if (t.kind == TokenKind::Parameter) {
            out.push_back({TokenKind::Parameter, ":" + toUpperAscii(t.parameterName())});
            ++i;
        } else if (t.kind == TokenKind::String && t.text == "''") {
            out.push_back(word("NULL"));  // Oracle reads the empty string as NULL
            ++i;
        } else if ((t.is("DATE") || t.is("TIMESTAMP")) && next && next->kind == TokenKind::String) {
            ++i;  // DATE '2024-01-31' is the text itself: dates are stored as text
        } else if (t.is("/")) {
            for (auto s : {"*", "1.0", "/"}) out.push_back({std::string(s) == "1.0" ? TokenKind::Number : TokenKind::Symbol, s});
            ++i;
        } else if ((t.is("SYSDATE") || t.is("SYSTIMESTAMP")) && !(i > 0 && in[i - 1].is("."))) {
            for (auto& s : Tokens{word("ora_sysdate"), symbol("("), symbol(")")}) out.push_back(s);
            ++i;
        } else if (t.is("EXTRACT") && i + 3 < in.size() && in[i + 1].is("(") && in[i + 3].is("FROM")) {
            // EXTRACT(YEAR FROM d) -> ora_extract('YEAR', d)
            for (auto& k : Tokens{word("ora_extract"), symbol("("), {TokenKind::String, "'" + in[i + 2].upper() + "'"},
                                  symbol(",")})
                out.push_back(k);
            i += 4;
        } else if (t.is("MINUS")) {
            out.push_back(word("EXCEPT"));
            ++i;
        } else if (isName(t)) {
            const std::size_t j = nameChainEnd(in, i);
            rewriteNameChain(in, i, j, schemas, out);
            i = j;
        } else {
            out.push_back(t);
            ++i;
        }
    }
    return out;
}

// ---- Concatenation: Oracle's || reads NULL as the empty string. ----

std::size_t openOf(const Tokens& t, std::size_t close) {
    int depth = 0;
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
    if (i + 1 < t.size() && t[i + 1].is("(") && isName(t[i])) return closeOf(t, i + 1) + 1;
    return i + 1;
}

// Each operand of || becomes IFNULL(operand, ''): SQLite's || would give NULL.
Tokens nullSafeConcatenation(const Tokens& in) {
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

// ---- Oracle's runtime errors: a zero divisor and a text compared with a
// number column fail in Oracle, where SQLite gives NULL or false. ----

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

// ---- Arithmetic: + and - go through ora_add/ora_sub, which also add days
// to dates and subtract dates, as Oracle does. ----

bool isReserved(const Token& t) {
    static const char* const words[] = {
        "SELECT", "FROM",  "WHERE", "AND",    "OR",     "NOT",       "EXISTS", "DISTINCT", "ALL",    "IS",
        "IN",     "LIKE",  "BETWEEN", "WHEN", "THEN",   "ELSE",      "END",    "AS",       "ON",     "BY",
        "GROUP",  "ORDER", "HAVING", "UNION", "INTERSECT", "EXCEPT", "MINUS",  "JOIN",     "LEFT",   "INNER",
        "VALUES", "SET",   "INTO",  "UPDATE", "DELETE", "INSERT",    "WITH",   "PRIOR",    "ESCAPE", "ASC",
        "DESC",   "NULLS", "OVER",  "PARTITION", "FOR", "LIMIT"};
    return t.kind == TokenKind::Word && std::any_of(std::begin(words), std::end(words), [&](const char* w) { return t.is(w); });
}

bool startsExpression(const Token& before) {
    static const char* const symbols[] = {"(", ",", "=", "<>", "!=", "^=", "<", ">", "<=", ">=", "||", ";"};
    static const char* const words[] = {"SELECT", "WHERE", "AND", "OR",  "NOT",      "WHEN",   "THEN", "ELSE",
                                        "ON",     "BY",    "SET", "HAVING", "BETWEEN", "RETURN", "CASE", "DISTINCT"};
    if (before.kind == TokenKind::Symbol)
        return std::any_of(std::begin(symbols), std::end(symbols), [&](const char* w) { return before.is(w); });
    return before.kind == TokenKind::Word &&
           std::any_of(std::begin(words), std::end(words), [&](const char* w) { return before.is(w); });
}

bool startsTerm(const Token& t) {
    return t.kind == TokenKind::Number || t.kind == TokenKind::String || t.kind == TokenKind::Parameter ||
           t.kind == TokenKind::QuotedName || t.is("(") || t.is("-") || t.is("+") ||
           (t.kind == TokenKind::Word && !isReserved(t));
}

class Arithmetic {
public:
    explicit Arithmetic(const Tokens& t) : t_(t) {}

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

    std::size_t termEnd(std::size_t i, std::size_t e) const {
        std::size_t j = factorEnd(i, e);
        while (j + 1 < e && (t_[j].is("*") || t_[j].is("/") || t_[j].is("%"))) j = factorEnd(j + 1, e);
        return j;
    }

    // Rewrites "a + b - c" from i; returns one past it.
    std::size_t additive(std::size_t i, std::size_t e, Tokens& out) const {
        std::vector<std::pair<std::size_t, std::size_t>> terms{{i, termEnd(i, e)}};
        std::vector<bool> adds;
        while (terms.back().second + 1 < e && (t_[terms.back().second].is("+") || t_[terms.back().second].is("-")) &&
               startsTerm(t_[terms.back().second + 1])) {
            const std::size_t op = terms.back().second;
            adds.push_back(t_[op].is("+"));
            terms.emplace_back(op + 1, termEnd(op + 1, e));
        }
        Tokens expression = term(terms[0].first, terms[0].second);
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

Tokens dateAwareArithmetic(const Tokens& in) {
    if (in.empty() || in[0].is("CREATE")) return in;
    return Arithmetic(in).range(0, in.size());
}

// ---- Pass 2: query blocks, outer joins, ROWNUM. ----

struct FromItem {
    Tokens tokens;
    std::string alias;
    bool optional = false;
    std::vector<Tokens> on;
    std::set<std::string> deps;
};

bool hasAlias(const Tokens& item);

class Rewriter {
public:
    explicit Rewriter(const Tokens& t) : t_(t) {}

    Tokens statement() {
        const std::size_t e = t_.size();
        if (e == 0) return {};
        if (t_[0].is("SELECT") || t_[0].is("WITH") || t_[0].is("(")) return query(0, e);
        if (t_[0].is("UPDATE")) return update(0, e);
        if (t_[0].is("DELETE")) return remove(0, e);
        const std::size_t s = findTopWord(t_, 0, e, {"SELECT", "WITH"});
        Tokens out = nested(0, s);
        append(out, query(s, e));
        return out;
    }

private:
    const Tokens& t_;

    static void append(Tokens& out, const Tokens& more) { out.insert(out.end(), more.begin(), more.end()); }

    bool startsQuery(std::size_t b, std::size_t e) const { return b < e && (t_[b].is("SELECT") || t_[b].is("WITH")); }

    // A sub-select in parentheses after one of these tokens yields one value.
    static bool startsScalar(const Token& before) {
        static const char* const symbols[] = {"=", "<>", "!=", "^=", "<",  ">", "<=", ">=",
                                              "(", ",",  "+",  "-",  "*",  "/", "||"};
        static const char* const words[] = {"SELECT", "THEN", "ELSE",  "WHEN",   "AND",
                                            "OR",     "SET",  "WHERE", "HAVING", "VALUES"};
        if (before.kind == TokenKind::Symbol)
            return std::any_of(std::begin(symbols), std::end(symbols), [&](const char* w) { return before.is(w); });
        return before.kind == TokenKind::Word &&
               std::any_of(std::begin(words), std::end(words), [&](const char* w) { return before.is(w); });
    }

    // "SELECT expr FROM ..." as a scalar sub-select: more than one row raises
    // ORA-01427, as in Oracle (SQLite would take the first row). Compound,
    // DISTINCT and limited (ROWNUM) sub-selects are left as they are.
    static Tokens singleRow(Tokens q) {
        if (q.size() < 4 || !q[0].is("SELECT") || q[1].is("DISTINCT") || q[1].is("UNIQUE")) return q;
        const std::size_t from = findTopWord(q, 1, q.size(), {"FROM"});
        if (from == q.size() || findTop(q, 1, from, [](const Token& t) { return t.is(","); }) != from) return q;
        if (findTopWord(q, from, q.size(), {"UNION", "INTERSECT", "EXCEPT", "LIMIT"}) != q.size()) return q;
        Tokens item(q.begin() + 1, q.begin() + static_cast<long>(from));
        if (item.empty() || item.back().is("*")) return q;
        std::size_t aliasAt = item.size();
        if (hasAlias(item)) aliasAt = item.size() - (item[item.size() - 2].is("AS") ? 2 : 1);
        Tokens out{q[0], word("CASE"), word("WHEN"), word("COUNT"), symbol("("), symbol("*"), symbol(")"),
                   word("OVER"), symbol("("), symbol(")"), symbol(">"), {TokenKind::Number, "1"},
                   word("THEN"), word("ora_too_many_rows"), symbol("("), symbol(")"), word("ELSE")};
        out.insert(out.end(), item.begin(), item.begin() + static_cast<long>(aliasAt));
        out.push_back(word("END"));
        out.insert(out.end(), item.begin() + static_cast<long>(aliasAt), item.end());
        out.insert(out.end(), q.begin() + static_cast<long>(from), q.end());
        return out;
    }

    Tokens nested(std::size_t b, std::size_t e, bool scalars = true) const {
        Tokens out;
        for (std::size_t i = b; i < e; ++i) {
            if (!t_[i].is("(")) {
                out.push_back(t_[i]);
                continue;
            }
            const std::size_t c = closeOf(t_, i);
            out.push_back(t_[i]);
            if (!startsQuery(i + 1, c)) append(out, nested(i + 1, c, scalars));
            else if (scalars && i > 0 && startsScalar(t_[i - 1])) append(out, singleRow(query(i + 1, c)));
            else append(out, query(i + 1, c));
            out.push_back(t_[c]);
            i = c;
        }
        return out;
    }

    Tokens query(std::size_t b, std::size_t e) const {
        if (b >= e) return {};
        if (t_[b].is("WITH")) {
            const std::size_t s = findTopWord(t_, b + 1, e, {"SELECT"});
            Tokens out = nested(b, s);
            append(out, query(s, e));
            return out;
        }
        std::vector<std::pair<std::size_t, std::size_t>> branches;
        std::vector<Tokens> ops;
        std::size_t start = b;
        for (std::size_t i = b;;) {
            const std::size_t op = findTopWord(t_, i, e, {"UNION", "INTERSECT", "EXCEPT"});
            branches.emplace_back(start, op);
            if (op == e) break;
            Tokens opTokens{t_[op]};
            start = op + 1;
            if (start < e && t_[start].is("ALL")) opTokens.push_back(t_[start++]);
            ops.push_back(opTokens);
            i = start;
        }
        const bool compound = branches.size() > 1;
        Tokens out;
        for (std::size_t k = 0; k < branches.size(); ++k) {
            const auto [bb, be] = branches[k];
            append(out, bb < be && t_[bb].is("SELECT") ? select(bb, be, compound) : nested(bb, be));
            if (k < ops.size()) append(out, ops[k]);
        }
        return out;
    }

    std::vector<std::pair<std::size_t, std::size_t>> splitTop(std::size_t b, std::size_t e, const char* sep) const {
        std::vector<std::pair<std::size_t, std::size_t>> parts;
        std::size_t start = b;
        bool between = false;
        int depth = 0;
        for (std::size_t i = b; i < e; ++i) {
            if (t_[i].is("(")) ++depth;
            else if (t_[i].is(")")) --depth;
            else if (depth == 0 && t_[i].is("BETWEEN")) between = true;
            else if (depth == 0 && t_[i].is(sep)) {
                if (between && t_[i].is("AND")) {
                    between = false;
                    continue;
                }
                parts.emplace_back(start, i);
                start = i + 1;
            }
        }
        parts.emplace_back(start, e);
        return parts;
    }

    static bool hasOuterMark(const Tokens& c) {
        return std::any_of(c.begin(), c.end(), [](const Token& t) { return t.is("(+)"); });
    }

    // "ROWNUM = 1", "ROWNUM <= n", "ROWNUM < n" (possibly in parentheses).
    static std::optional<long long> rownumLimit(Tokens c) {
        while (c.size() >= 2 && c.front().is("(") && c.back().is(")")) c = Tokens(c.begin() + 1, c.end() - 1);
        if (c.size() != 3 || !c[0].is("ROWNUM") || c[2].kind != TokenKind::Number) return std::nullopt;
        const long long n = std::stoll(c[2].text);
        if (c[1].is("=")) return n == 1 ? 1 : 0;
        if (c[1].is("<=")) return n;
        if (c[1].is("<")) return n - 1;
        return std::nullopt;
    }

    FromItem fromItem(std::size_t b, std::size_t e) const {
        FromItem item;
        item.tokens = nested(b, e, false);
        const Token& last = t_[e - 1];
        if (e - b >= 2 && isName(last) && !t_[e - 2].is(".")) {
            item.alias = identifierName(last);
        } else if (e - b == 1 && t_[b].kind == TokenKind::QuotedName) {
            const std::string full = t_[b].unquoted();
            const auto dot = full.find('.');
            item.alias = dot == std::string::npos ? full : full.substr(dot + 1);
            if (dot != std::string::npos) item.tokens.push_back(word(item.alias));
        } else if (e - b == 1 && t_[b].isWord()) {
            item.alias = t_[b].upper();
        }
        return item;
    }

    // Attaches an outer-join condition to the table its "(+)" marks.
    void attachOuter(Tokens c, std::vector<FromItem>& items) const {
        std::string optional;
        std::set<std::string> refs;
        for (std::size_t i = 0; i + 2 < c.size(); ++i) {
            if (!isName(c[i]) || !c[i + 1].is(".") || !isName(c[i + 2])) continue;
            const std::string alias = identifierName(c[i]);
            if (i + 3 < c.size() && c[i + 3].is("(+)")) {
                if (!optional.empty() && optional != alias)
                    throw DatabaseError("ORA-01468: a predicate may reference only one outer-joined table");
                optional = alias;
            } else {
                refs.insert(alias);
            }
        }
        if (optional.empty()) throw DatabaseError("ORA-00936: outer join operator (+) needs a qualified column");
        std::erase_if(c, [](const Token& t) { return t.is("(+)"); });
        auto it = std::find_if(items.begin(), items.end(), [&](const FromItem& f) { return f.alias == optional; });
        if (it == items.end()) throw DatabaseError("ORA-00904: \"" + optional + "\": invalid identifier");
        it->optional = true;
        it->on.push_back(std::move(c));
        for (const auto& r : refs)
            if (r != optional) it->deps.insert(r);
    }

    static Tokens joinConditions(const std::vector<Tokens>& conds) {
        Tokens out;
        for (std::size_t k = 0; k < conds.size(); ++k) {
            if (k) out.push_back(word("AND"));
            out.push_back(symbol("("));
            append(out, conds[k]);
            out.push_back(symbol(")"));
        }
        return out;
    }

    // Plain tables first, then each optional table as a LEFT JOIN once the
    // tables its conditions name are in place.
    static Tokens buildFrom(std::vector<FromItem>& items, std::vector<Tokens>& where) {
        if (std::all_of(items.begin(), items.end(), [](const FromItem& f) { return f.optional; })) {
            items.front().optional = false;
            for (auto& c : items.front().on) where.push_back(c);
        }
        Tokens out;
        std::set<std::string> placed;
        for (const auto& f : items) {
            if (f.optional) continue;
            if (!out.empty()) out.push_back(symbol(","));
            append(out, f.tokens);
            placed.insert(f.alias);
        }
        std::vector<FromItem*> pending;
        for (auto& f : items)
            if (f.optional) pending.push_back(&f);
        while (!pending.empty()) {
            auto ready = std::find_if(pending.begin(), pending.end(), [&](FromItem* f) {
                return std::all_of(f->deps.begin(), f->deps.end(), [&](const std::string& d) {
                    return placed.contains(d) ||
                           std::none_of(items.begin(), items.end(), [&](const FromItem& x) { return x.alias == d; });
                });
            });
            if (ready == pending.end())
                throw DatabaseError("ORA-01416: two tables cannot be outer-joined to each other");
            for (auto s : {"LEFT", "JOIN"}) out.push_back(word(s));
            append(out, (*ready)->tokens);
            out.push_back(word("ON"));
            append(out, joinConditions((*ready)->on));
            placed.insert((*ready)->alias);
            pending.erase(ready);
        }
        return out;
    }

    Tokens select(std::size_t b, std::size_t e, bool compound) const {
        const std::size_t from = findTopWord(t_, b, e, {"FROM"});
        if (from == e) return nested(b, e);
        const std::size_t tailStart =
            findTopWord(t_, from, e, {"GROUP", "HAVING", "ORDER", "CONNECT", "START", "WINDOW", "LIMIT", "FETCH", "FOR"});
        const std::size_t whereAt = findTopWord(t_, from, tailStart, {"WHERE"});

        Tokens out = nested(b, from);
        for (auto& tok : out)
            if (tok.is("ROWNUM")) tok = word("row_number() over ()");

        std::vector<Tokens> where;
        std::optional<long long> limit;
        bool outer = false;
        if (whereAt < tailStart) {
            const auto parts = splitTop(whereAt + 1, tailStart, "AND");
            const bool hasOr = findTopWord(t_, whereAt + 1, tailStart, {"OR"}) < tailStart;
            for (const auto& [pb, pe] : hasOr ? decltype(parts){{whereAt + 1, tailStart}} : parts) {
                Tokens c = nested(pb, pe);
                if (const auto n = rownumLimit(c)) {
                    limit = limit ? std::min(*limit, *n) : *n;
                    continue;
                }
                if (hasOuterMark(c)) {
                    if (hasOr) throw DatabaseError("ORA-01719: outer join operator (+) not allowed in operand of OR or IN");
                    outer = true;
                }
                where.push_back(std::move(c));
            }
        }

        out.push_back(t_[from]);
        const bool ansi = findTopWord(t_, from + 1, whereAt, {"JOIN"}) < whereAt;
        if (ansi) {
            append(out, nested(from + 1, whereAt, false));
        } else {
            std::vector<FromItem> items;
            for (const auto& [ib, ie] : splitTop(from + 1, whereAt, ","))
                if (ib < ie) items.push_back(fromItem(ib, ie));
            std::vector<Tokens> plain;
            for (auto& c : where) {
                if (outer && hasOuterMark(c)) attachOuter(c, items);
                else plain.push_back(std::move(c));
            }
            where = std::move(plain);
            append(out, buildFrom(items, where));
        }
        if (!where.empty()) {
            out.push_back(word("WHERE"));
            for (std::size_t k = 0; k < where.size(); ++k) {
                if (k) out.push_back(word("AND"));
                append(out, where[k]);
            }
        }
        // Rows are not locked in the embedded engine: FOR UPDATE is dropped.
        append(out, nested(tailStart, findTopWord(t_, tailStart, e, {"FOR"})));
        if (!limit) return out;
        out.push_back(word("LIMIT"));
        out.push_back({TokenKind::Number, std::to_string(std::max(0LL, *limit))});
        if (!compound) return out;
        Tokens wrapped{word("SELECT"), symbol("*"), word("FROM"), symbol("(")};
        append(wrapped, out);
        wrapped.push_back(symbol(")"));
        return wrapped;
    }

    // SQLite wants "AS alias" after the target and bare column names in SET.
    Tokens update(std::size_t b, std::size_t e) const {
        const std::size_t set = findTopWord(t_, b, e, {"SET"});
        Tokens out = nested(b, std::min(set, b + 2));
        if (set == b + 3 && isName(t_[b + 2])) {
            out.push_back(word("AS"));
            out.push_back(t_[b + 2]);
        } else if (set > b + 2) {
            append(out, nested(b + 2, set));
        }
        if (set == e) return out;
        out.push_back(t_[set]);
        const std::size_t where = findTopWord(t_, set, e, {"WHERE"});
        for (const auto& [ab, ae] : splitTop(set + 1, where, ",")) {
            if (out.back().kind != TokenKind::Word || !out.back().is("SET")) out.push_back(symbol(","));
            std::size_t s = ab;
            if (ae - ab > 3 && isName(t_[ab]) && t_[ab + 1].is(".") && t_[ab + 3].is("=")) s = ab + 2;
            append(out, nested(s, ae));
        }
        append(out, nested(where, e));
        return out;
    }

    Tokens remove(std::size_t b, std::size_t e) const {
        Tokens out{t_[b]};
        std::size_t i = b + 1;
        out.push_back(word("FROM"));
        if (i < e && t_[i].is("FROM")) ++i;
        if (i < e) out.push_back(t_[i++]);
        if (i < e && isName(t_[i]) && !t_[i].is("WHERE")) {
            out.push_back(word("AS"));
            out.push_back(t_[i++]);
        }
        append(out, nested(i, e));
        return out;
    }
};

std::string render(const Tokens& tokens) {
    std::string out;
    for (const auto& t : tokens) {
        if (t.is("(+)")) throw DatabaseError("ORA-00936: outer join operator (+) is not allowed here");
        if (!out.empty()) out += ' ';
        out += t.text;
    }
    return out;
}

// The schema of the object a CREATE statement makes, so its name is mangled
// before the schema is known to the database.
std::optional<std::string> createdSchema(const Tokens& t) {
    std::size_t i = 0;
    if (i < t.size() && t[i].is("CREATE")) ++i;
    else return std::nullopt;
    if (i + 1 < t.size() && t[i].is("OR") && t[i + 1].is("REPLACE")) i += 2;
    if (i < t.size() && (t[i].is("TABLE") || t[i].is("VIEW"))) ++i;
    else return std::nullopt;
    if (i + 2 < t.size() && t[i].isWord() && t[i + 1].is(".")) return t[i].upper();
    return std::nullopt;
}

// ---- Labels of unaliased expressions, as Oracle derives them. ----

bool isPlainColumn(const Tokens& item) {
    if (item.size() == 1)
        return (isName(item[0]) && !item[0].is("ROWNUM") && !item[0].is("SYSDATE") && !item[0].is("SYSTIMESTAMP")) ||
               item[0].is("*") || item[0].kind == TokenKind::Parameter;
    for (std::size_t i = 0; i < item.size(); ++i)
        if ((i % 2 == 0 && !(isName(item[i]) || (i + 1 == item.size() && item[i].is("*")))) ||
            (i % 2 == 1 && !item[i].is(".")))
            return false;
    return !item.back().is("NEXTVAL") && !item.back().is("CURRVAL");
}

bool hasAlias(const Tokens& item) {
    if (item.size() < 2 || !isName(item.back()) || item.back().is("END")) return false;
    const Token& before = item[item.size() - 2];
    return before.is("AS") || before.is(")") || isName(before) || before.kind == TokenKind::Number ||
           before.kind == TokenKind::String || before.kind == TokenKind::Parameter;
}

// "NVL(P.TIPO,'X')": the expression upper-cased without blanks; a sequence
// call is labelled NEXTVAL or CURRVAL.
std::string derivedLabel(const Tokens& item) {
    if (item.back().is("NEXTVAL") || item.back().is("CURRVAL")) return item.back().upper();
    std::string label;
    for (const auto& t : item) label += t.upper();
    return label;
}

// Gives every unaliased expression of the statement's select list its
// Oracle label as an alias, before the rewrites change its text.
Tokens labelExpressions(const Tokens& raw) {
    if (raw.empty() || !raw[0].is("SELECT")) return raw;
    std::size_t b = 1;
    while (b < raw.size() && (raw[b].is("DISTINCT") || raw[b].is("ALL") || raw[b].is("UNIQUE"))) ++b;
    const std::size_t from = findTopWord(raw, b, raw.size(), {"FROM"});
    Tokens out(raw.begin(), raw.begin() + static_cast<long>(b));
    std::size_t start = b;
    for (std::size_t i = b; i <= from; ++i) {
        if (i < from && !raw[i].is(",") ) {
            if (raw[i].is("(")) i = closeOf(raw, i);
            continue;
        }
        const Tokens item(raw.begin() + static_cast<long>(start), raw.begin() + static_cast<long>(i));
        out.insert(out.end(), item.begin(), item.end());
        if (!item.empty() && !hasAlias(item) && !isPlainColumn(item)) {
            const std::string label = derivedLabel(item);
            if (label.find('"') == std::string::npos) out.push_back({TokenKind::QuotedName, "\"" + label + "\""});
        }
        if (i < from) out.push_back(raw[i]);
        start = i + 1;
    }
    out.insert(out.end(), raw.begin() + static_cast<long>(from), raw.end());
    return out;
}

}  // namespace

std::string identifierName(const Token& t) { return t.kind == TokenKind::QuotedName ? t.unquoted() : t.upper(); }

std::vector<Token> significantTokens(std::string_view sql) {
    std::vector<Token> out;
    for (auto& t : tokenize(sql))
        if (!t.isBlank()) out.push_back(std::move(t));
    return out;
}

std::string qualifiedName(const std::vector<Token>& words) {
    std::string out;
    for (const auto& w : words) {
        if (w.is(".")) continue;
        if (!out.empty()) out += '.';
        out += identifierName(w);
    }
    return out;
}

std::set<std::string> quotedNames(std::string_view sql) {
    std::set<std::string> out;
    for (const auto& t : tokenize(sql))
        if (t.kind == TokenKind::QuotedName) out.insert(t.unquoted());
    return out;
}

std::size_t closeOf(const Tokens& t, std::size_t open) {
    int depth = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        if (t[i].is("(")) ++depth;
        else if (t[i].is(")") && --depth == 0) return i;
    }
    throw DatabaseError("ORA-00907: missing right parenthesis");
}

std::string translateStatement(std::string_view oracleSql, const std::set<std::string>& schemas) {
    const Tokens raw = declareColumnTypes(rewriteUserLockCalls(significantTokens(oracleSql)));
    std::set<std::string> known = schemas;
    if (const auto s = createdSchema(raw)) known.insert(*s);
    const Tokens local = nullSafeConcatenation(
        dateAwareArithmetic(numericComparisons(guardDivisors(localRewrite(labelExpressions(raw), known)))));
    return render(Rewriter(local).statement());
}

}  // namespace molvanta::db
