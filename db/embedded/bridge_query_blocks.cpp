/*
 * Rewrites Oracle query blocks for SQLite. statement looks at the first token and dispatches to
 * query, update or remove. For another kind of statement, such as INSERT ... SELECT, the prefix is
 * copied through nested and the rest is read as a query. query splits compound branches, and
 * select splits WHERE into conditions, turns ROWNUM limits into LIMIT and hands each "(+)"
 * condition to the FromItem it marks. buildFrom then emits the plain tables followed by LEFT
 * JOINs, and nested carries the rewrite into every parenthesised sub-select.
 */
#include "db/embedded/bridge_passes.h"

#include <optional>

// Query blocks: "(+)" outer joins become LEFT JOINs, ROWNUM becomes LIMIT.

namespace molvanta::db::bridge {

namespace {

// One table of a comma-separated FROM list: its rewritten tokens, the alias that conditions use
// for it, whether a "(+)" makes it outer-joined, the conditions that become its ON clause, and the
// other aliases those conditions name.
struct FromItem {
    Tokens tokens;
    std::string alias;
    bool optional = false;
    std::vector<Tokens> on;
    std::set<std::string> deps;
};

class Rewriter {
public:
    explicit Rewriter(const Tokens& t) : t_(t) {}

    Tokens statement() {
        const std::size_t e = t_.size();
        if (e == 0) return {};
        if (t_[0].is("SELECT") || t_[0].is("WITH") || t_[0].is("(")) return query(0, e);
        if (t_[0].is("UPDATE")) return update(0, e);
        if (t_[0].is("DELETE")) return remove(0, e);
        // With no top-level SELECT or WITH, s equals e and query returns nothing, so the whole
        // statement passes through nested.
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
        // Example: "SELECT MAX(x) m FROM t" becomes "SELECT CASE WHEN COUNT(*) OVER () > 1 THEN
        // ora_too_many_rows() ELSE MAX(x) END m FROM t". A select list with a top-level comma, or
        // one ending in "*", is returned unchanged.
        if (q.size() < 4 || !q[0].is("SELECT") || q[1].is("DISTINCT") || q[1].is("UNIQUE")) return q;
        const std::size_t from = findTopWord(q, 1, q.size(), {"FROM"});
        if (from == q.size() || findTop(q, 1, from, [](const Token& t) { return t.is(","); }) != from) return q;
        if (findTopWord(q, from, q.size(), {"UNION", "INTERSECT", "EXCEPT", "LIMIT"}) != q.size()) return q;
        Tokens item(q.begin() + 1, q.begin() + static_cast<long>(from));
        if (item.empty() || item.back().is("*")) return q;
        std::size_t aliasAt = item.size();
        // END goes before the alias: two tokens back for "expr AS m", one for "expr m".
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

    // Copies [b, e) and recurses into each parenthesis. One that opens with SELECT or WITH is read
    // as a query. It is also wrapped by singleRow when scalars is set and the token before it is
    // listed in startsScalar, so "= (SELECT" is checked but "IN (SELECT" and "EXISTS (SELECT" are
    // not. FROM items pass scalars false.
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
        // A WITH clause is copied through nested up to its top-level SELECT, so each parenthesised
        // sub-query body is rewritten as well; the main query follows.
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
            // Example: "SELECT a FROM t UNION ALL SELECT b FROM u" gives two branches and one
            // operator, "UNION ALL". compound tells select that a LIMIT must be kept inside its
            // own branch.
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

    // Splits [b, e) at each top-level sep. After a top-level BETWEEN, the next AND is skipped
    // once, so "x BETWEEN 1 AND 2 AND y = 3" gives "x BETWEEN 1 AND 2" and "y = 3". An empty range
    // yields one empty part.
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
        // Returns the row limit: "ROWNUM = 1" gives 1, "ROWNUM = 5" gives 0, "ROWNUM <= 10" gives
        // 10 and "ROWNUM < 10" gives 9. Any other shape, such as "1 >= ROWNUM", returns nothing
        // and stays a plain condition.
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
        // Aliases: "t x" or "(...) x" gives x. A single quoted "S.T" gives T, which is appended as
        // an explicit alias. A single word gives itself upper-cased, and "s . t" ends after a dot
        // and gets no alias.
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
        // Example: "a.id = b.id(+)" marks b optional, adds "a.id = b.id" to its ON list and adds a
        // to its deps. Only name . name pairs count as references. A marked alias that names no
        // FROM item raises ORA-00904.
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
        // When every table is outer-joined, the first becomes a plain table. Its conditions,
        // already stripped of "(+)", move to WHERE, so the joins have a table to start from.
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
            // Each round takes the first pending table, in FROM order, whose deps are all placed
            // or name no FROM item at all, such as an outer query's alias. When no table
            // qualifies, the marks form a cycle and ORA-01416 is raised.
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
        // A block without FROM is only searched for nested sub-selects.
        if (from == e) return nested(b, e);
        const std::size_t tailStart =
            findTopWord(t_, from, e, {"GROUP", "HAVING", "ORDER", "CONNECT", "START", "WINDOW", "LIMIT", "FETCH", "FOR"});
        const std::size_t whereAt = findTopWord(t_, from, tailStart, {"WHERE"});

        // ROWNUM in the select list becomes one word token carrying row_number() over ().
        Tokens out = nested(b, from);
        for (auto& tok : out)
            if (tok.is("ROWNUM")) tok = word("row_number() over ()");

        std::vector<Tokens> where;
        std::optional<long long> limit;
        bool outer = false;
        if (whereAt < tailStart) {
            const auto parts = splitTop(whereAt + 1, tailStart, "AND");
            const bool hasOr = findTopWord(t_, whereAt + 1, tailStart, {"OR"}) < tailStart;
            // A top-level OR keeps the whole WHERE as one condition, so nothing is split out of
            // it. A ROWNUM test inside it stays as it is, and a "(+)" raises ORA-01719.
            for (const auto& [pb, pe] : hasOr ? decltype(parts){{whereAt + 1, tailStart}} : parts) {
                Tokens c = nested(pb, pe);
                if (const auto n = rownumLimit(c)) {
                    // Several limits keep the smallest: "ROWNUM <= 10 AND ROWNUM < 5" gives LIMIT
                    // 4.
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
        // A FROM clause already written with JOIN is copied as it is, and its "(+)" conditions
        // stay in WHERE; only comma lists are rebuilt.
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
        // A negative limit, as from "ROWNUM < 0", becomes LIMIT 0. In a compound, the limited
        // branch is wrapped in SELECT * FROM (...), because SQLite applies a LIMIT to the whole
        // compound rather than to one branch.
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
        // Example: "UPDATE t x SET x.a = 1 WHERE x.b = 2" becomes "UPDATE t AS x SET a = 1 WHERE
        // x.b = 2". A single name between the target and SET is taken as the alias; anything
        // longer is copied unchanged.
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
            // The qualifier is dropped from any "q.col = ..." assignment, whatever q names.
            if (ae - ab > 3 && isName(t_[ab]) && t_[ab + 1].is(".") && t_[ab + 3].is("=")) s = ab + 2;
            append(out, nested(s, ae));
        }
        append(out, nested(where, e));
        return out;
    }

    Tokens remove(std::size_t b, std::size_t e) const {
        // Oracle allows DELETE without FROM, so "DELETE t x WHERE ..." and "DELETE FROM t x WHERE
        // ..." both become "DELETE FROM t AS x WHERE ...".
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

}  // namespace

Tokens rewriteQueryBlocks(const Tokens& t) { return Rewriter(t).statement(); }

}  // namespace molvanta::db::bridge
