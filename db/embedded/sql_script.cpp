/*
 * Splits a script into statements line by line. A line holding only "/" ends the text gathered so
 * far. Otherwise the line is appended, and the text is tokenized to check whether its last
 * significant token is a ";" outside a block. Blocks therefore end only at "/" or at the end of
 * input, where leftover text is kept.
 */
#include "db/embedded/sql_script.h"

#include "common/text.h"
#include "db/sql_tokenizer.h"

#include <optional>

namespace molvanta::db {

namespace {

bool isBlock(const std::vector<Token>& t) {
    std::size_t i = 0;
    const auto at = [&](std::size_t k, const char* w) { return k < t.size() && t[k].is(w); };
    if (at(0, "BEGIN") || at(0, "DECLARE")) return true;
    if (!at(0, "CREATE")) return false;
    // Skipping OR REPLACE makes CREATE OR REPLACE PACKAGE a block just as CREATE PACKAGE is.
    i = at(1, "OR") && at(2, "REPLACE") ? 3 : 1;
    return at(i, "PROCEDURE") || at(i, "FUNCTION") || at(i, "PACKAGE") || at(i, "TRIGGER") || at(i, "TYPE");
}

// The statement without its final ";" when that ";" closes it.
std::optional<std::string> completed(const std::string& text) {
    const auto tokens = tokenize(text);
    std::vector<Token> significant;
    std::size_t last = tokens.size();
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (!tokens[i].isBlank()) {
            significant.push_back(tokens[i]);
            last = i;
        }
    if (significant.empty() || isBlock(significant) || !significant.back().is(";")) return std::nullopt;
    // Joins the tokens before the final ";", dropping it and any blank tokens after it.
    return trimmed(joinTokens(std::vector<Token>(tokens.begin(), tokens.begin() + static_cast<long>(last))));
}

bool hasStatement(const std::string& text) {
    for (const auto& t : tokenize(text))
        if (!t.isBlank()) return true;
    return false;
}

}  // namespace

std::vector<std::string> splitScript(std::string_view script) {
    std::vector<std::string> out;
    std::string current;
    std::size_t pos = 0;
    // Loops once more when pos equals the size, so a last line without a newline is still read.
    while (pos <= script.size()) {
        auto end = script.find('\n', pos);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view line = script.substr(pos, end - pos);
        pos = end + 1;
        if (trimmed(line) == "/") {
            if (hasStatement(current)) out.push_back(trimmed(current));
            current.clear();
            continue;
        }
        current.append(line).append("\n");
        if (const auto statement = completed(current)) {
            out.push_back(*statement);
            current.clear();
        }
    }
    if (hasStatement(current)) out.push_back(completed(current).value_or(trimmed(current)));
    return out;
}

}  // namespace molvanta::db
