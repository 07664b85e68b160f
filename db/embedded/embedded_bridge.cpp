/*
 * Translates one Oracle-dialect statement into SQLite SQL. It drops blanks and comments, feeds the
 * tokens through a fixed chain of rewrite passes, and joins the result back into text. The schema
 * a CREATE TABLE or VIEW names joins the known schemas for that one statement. It also holds the
 * token helpers the session code shares: identifier and qualified names, quoted names and
 * parenthesis matching.
 */
#include "db/embedded/embedded_bridge.h"

#include "db/database_errors.h"
#include "db/embedded/bridge_passes.h"
#include "db/embedded/column_rules.h"
#include "db/embedded/user_locks.h"

#include <optional>

namespace molvanta::db {

namespace {

using Tokens = std::vector<Token>;

// Tokens are joined with single spaces. A "(+)" still present after every pass was not turned into
// a join, so the statement is refused with ORA-00936 rather than sent to SQLite.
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
    // A name must follow the dot. For CREATE TABLE s . x (, i is 2 and 2 + 2 < 5, so "S" is
    // returned; CREATE TABLE x ( gives nothing.
    if (i + 2 < t.size() && t[i].isWord() && t[i + 1].is(".")) return t[i].upper();
    return std::nullopt;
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

// Counts depth from `open`, so nested pairs are skipped. For ( a ( b ) ) with open 0, the depth
// goes 1, 2, 1, 0 and index 5 is returned.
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
    // A copy of `schemas`, so a statement's own CREATE adds its schema for this translation only;
    // the session's set is unchanged until it reloads.
    std::set<std::string> known = schemas;
    if (const auto s = createdSchema(raw)) known.insert(*s);
    using namespace bridge;
    const Tokens local = nullSafeConcatenation(
        dateAwareArithmetic(numericComparisons(guardDivisors(localRewrite(labelExpressions(raw), known)))));
    return render(rewriteQueryBlocks(local));
}

}  // namespace molvanta::db
