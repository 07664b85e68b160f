/*
 * Parses a database user name into the account whose password is checked and a fully quoted logon
 * text. accountName takes one name with takeName, then optionally a bracketed client name, and
 * refuses anything else left over.
 */
#include "db/account_name.h"

namespace molvanta::db {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isIdentifierChar(char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#'; }

// One name at the front of `text`, consumed; nothing when none is there.
std::optional<std::string> takeName(std::string_view& text) {
    if (!text.empty() && text.front() == '"') {
        const auto close = text.find('"', 1);
        // Neither an unclosed quote nor an empty "" is a name; a quoted name keeps its case.
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        std::string name(text.substr(1, close - 1));
        if (name.find('\0') != std::string::npos) return std::nullopt;
        text.remove_prefix(close + 1);
        return name;
    }
    // An unquoted name must start with a letter, and every lower-case letter in it is folded to
    // upper case, so scott becomes SCOTT.
    if (text.empty() || !isLetter(text.front())) return std::nullopt;
    std::string name;
    while (!text.empty() && isIdentifierChar(text.front())) {
        const char c = text.front();
        name += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        text.remove_prefix(1);
    }
    return name;
}

std::string quoted(const std::string& name) { return '"' + name + '"'; }

}  // namespace

std::optional<AccountName> accountName(std::string_view user) {
    if (user.empty() || user.size() > longestUserName) return std::nullopt;
    auto account = takeName(user);
    if (!account) return std::nullopt;
    AccountName result{*account, quoted(*account)};
    if (user.empty()) return result;
    // Anything left over that is not a bracket rejects the name, a trailing blank included.
    if (user.front() != '[') return std::nullopt;
    user.remove_prefix(1);
    const auto client = takeName(user);
    // The client must be followed by "]" and nothing else: scott[ann] gives account SCOTT and
    // logon "SCOTT"["ANN"].
    if (!client || user != "]") return std::nullopt;
    result.logon += '[' + quoted(*client) + ']';
    return result;
}

}  // namespace molvanta::db
