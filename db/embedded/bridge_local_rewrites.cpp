#include "db/embedded/bridge_passes.h"

// Rewrites that look at a few neighbouring tokens only: names and
// sequences, literals, "/", SYSDATE, EXTRACT, MINUS.

namespace molvanta::db::bridge {

namespace {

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

}  // namespace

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

}  // namespace molvanta::db::bridge
