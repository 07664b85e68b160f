/*
 * Splits SQL text into typed tokens that joinTokens puts back byte for byte: each branch of
 * tokenize consumes at least one character and the pieces are contiguous, so whitespace and
 * comments survive as tokens of their own. An unterminated comment, string or quoted name runs to
 * the end of the text instead of failing. Each helper in the unnamed namespace returns the end
 * position of one token kind, and Token's methods read the stored text back in the forms a
 * rewriter needs.
 */
#include "db/sql_tokenizer.h"

#include <cctype>

namespace molvanta::db {

namespace {

// Bytes at or above 0x80 count as letters, so a UTF-8 encoded identifier stays one Word token.
bool isWordStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

bool isWordChar(char c) {
    return isWordStart(c) || std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '#';
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// End of a quoted piece starting at `pos`; a doubled quote stays inside.
std::size_t quotedEnd(std::string_view sql, std::size_t pos, char quote) {
    std::size_t i = pos + 1;
    while (i < sql.size()) {
        if (sql[i] == quote) {
            // Two quotes in a row are an escaped quote: with quote ' the text 'it''s' is scanned
            // past the '' and ends after the last quote, as one token.
            if (i + 1 < sql.size() && sql[i + 1] == quote) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return sql.size();
}

std::size_t numberEnd(std::string_view sql, std::size_t i) {
    while (i < sql.size() && isDigit(sql[i])) ++i;
    // A dot followed by another dot is not a decimal point, so in 1..5 the number ends at 1.
    if (i < sql.size() && sql[i] == '.' && !(i + 1 < sql.size() && sql[i + 1] == '.')) {
        ++i;
        while (i < sql.size() && isDigit(sql[i])) ++i;
    }
    if (i < sql.size() && (sql[i] == 'e' || sql[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < sql.size() && (sql[j] == '+' || sql[j] == '-')) ++j;
        // An e not followed by digits, after an optional sign, is left out: 2e stays the number 2
        // and e becomes the next token.
        if (j < sql.size() && isDigit(sql[j])) {
            i = j;
            while (i < sql.size() && isDigit(sql[i])) ++i;
        }
    }
    return i;
}

std::size_t symbolEnd(std::string_view sql, std::size_t i) {
    // Two-character operators are tried first; anything else is a one-character symbol.
    static const char* const pairs[] = {"||", "<=", ">=", "<>", "!=", "^=", ":=", "=>"};
    for (const char* p : pairs)
        if (sql.substr(i, 2) == p) return i + 2;
    return i + 1;
}

}  // namespace

bool Token::is(std::string_view word) const {
    return (kind == TokenKind::Word || kind == TokenKind::Symbol) && equalsIgnoringCase(text, word);
}

std::string Token::upper() const { return toUpperAscii(text); }

std::string Token::parameterName() const { return text.substr(1); }

std::string Token::unquoted() const {
    if (text.size() < 2) return text;
    const char q = text.front();
    std::string out;
    // The first and last characters are dropped, and a doubled quote inside is kept once: 'it''s'
    // gives it's.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        out += text[i];
        if (text[i] == q && text[i + 1] == q) ++i;
    }
    return out;
}

std::vector<Token> tokenize(std::string_view sql) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        const std::size_t start = i;
        TokenKind kind;
        if (std::isspace(static_cast<unsigned char>(c))) {
            while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
            kind = TokenKind::Space;
        } else if (sql.substr(i, 2) == "--") {
            // The newline is not part of the comment; it starts the next Space token.
            i = sql.find('\n', i);
            if (i == std::string_view::npos) i = sql.size();
            kind = TokenKind::Comment;
        } else if (sql.substr(i, 2) == "/*") {
            const auto close = sql.find("*/", i + 2);
            i = close == std::string_view::npos ? sql.size() : close + 2;
            kind = TokenKind::Comment;
        } else if (c == '\'') {
            i = quotedEnd(sql, i, '\'');
            kind = TokenKind::String;
        } else if (c == '"') {
            i = quotedEnd(sql, i, '"');
            kind = TokenKind::QuotedName;
        } else if (c == ':' && i + 1 < sql.size() && (isWordStart(sql[i + 1]) || isDigit(sql[i + 1]))) {
            ++i;
            while (i < sql.size() && isWordChar(sql[i])) ++i;
            kind = TokenKind::Parameter;
        } else if (isDigit(c) || (c == '.' && i + 1 < sql.size() && isDigit(sql[i + 1]))) {
            i = numberEnd(sql, i);
            kind = TokenKind::Number;
        } else if (isWordStart(c)) {
            while (i < sql.size() && isWordChar(sql[i])) ++i;
            kind = TokenKind::Word;
        } else {
            i = symbolEnd(sql, i);
            kind = TokenKind::Symbol;
        }
        tokens.push_back({kind, std::string(sql.substr(start, i - start))});
    }
    return tokens;
}

std::string joinTokens(const std::vector<Token>& tokens) {
    std::string out;
    for (const auto& t : tokens) out += t.text;
    return out;
}

}  // namespace molvanta::db
