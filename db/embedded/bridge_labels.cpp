#include "db/embedded/bridge_passes.h"

// Labels of unaliased expressions, as Oracle derives them.

namespace molvanta::db::bridge {

namespace {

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

// "NVL(P.TIPO,'X')": the expression upper-cased without blanks; a sequence
// call is labelled NEXTVAL or CURRVAL.
std::string derivedLabel(const Tokens& item) {
    if (item.back().is("NEXTVAL") || item.back().is("CURRVAL")) return item.back().upper();
    std::string label;
    for (const auto& t : item) label += t.upper();
    return label;
}

}  // namespace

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

}  // namespace molvanta::db::bridge
