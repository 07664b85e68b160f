#pragma once

#include "common/text.h"

#include <string>
#include <string_view>
#include <vector>

namespace molvanta::db {

// Lexical pieces of an SQL text. Literals, quoted identifiers and comments are
// single tokens, so rewriting never touches what is inside them.
enum class TokenKind { Word, QuotedName, String, Number, Parameter, Symbol, Comment, Space };

struct Token {
    TokenKind kind;
    std::string text;  // as written (quotes included)

    bool is(std::string_view word) const;     // Word or Symbol, case-insensitive
    bool isWord() const { return kind == TokenKind::Word; }
    bool isBlank() const { return kind == TokenKind::Space || kind == TokenKind::Comment; }
    std::string upper() const;
    std::string parameterName() const;        // ":name" -> "name"
    std::string unquoted() const;             // "Name" -> Name, 'x' -> x
};

std::vector<Token> tokenize(std::string_view sql);

// The text of the tokens joined again.
std::string joinTokens(const std::vector<Token>& tokens);


}  // namespace molvanta::db
