#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace molvanta::db {

// The account a logon's user name names, as Oracle reads it: an unquoted
// name folds to upper case, a name in double quotes is taken as written, and
// a proxy logon PROXY[CLIENT] checks the password of PROXY.
struct AccountName {
    std::string account;  // whose password the database checks
    std::string logon;    // the whole logon, each name quoted: "PROXY"["CLIENT"]
};

// The longest user name the server hands to the database, in bytes.
inline constexpr std::size_t longestUserName = 128;

// Nothing when Oracle could not take the name: empty, longer than
// longestUserName, blanks around it, or characters outside an identifier
// in a name that is not quoted.
std::optional<AccountName> accountName(std::string_view user);

}  // namespace molvanta::db
