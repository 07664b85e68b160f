/*
 * Shared helpers for the embedded session. oracleMessage puts SQLite's error text in Oracle's
 * terms, SqliteStatement prepares and owns one statement, and afterCreate and qualifiedEnd find
 * positions in a token list.
 */
#include "db/embedded/embedded_session_common.h"

#include "db/database_errors.h"

#include <utility>

namespace molvanta::db {

std::string oracleMessage(const std::string& message) {
    static const std::pair<const char*, const char*> known[] = {
        {"no such table", "ORA-00942: table or view does not exist"},
        {"no such column", "ORA-00904: invalid identifier"},
        {"UNIQUE constraint failed", "ORA-00001: unique constraint violated"},
        {"NOT NULL constraint failed", "ORA-01400: cannot insert NULL"},
        {"no such function", "ORA-00904: invalid identifier"},
        {"syntax error", "ORA-00900: invalid SQL statement"},
    };
    if (message.starts_with("ORA-")) return message;
    // The first table entry found anywhere in the message wins, and SQLite's text is kept in
    // parentheses: "no such table: T" becomes "ORA-00942: table or view does not exist (no such
    // table: T)".
    for (const auto& [needle, ora] : known)
        if (message.find(needle) != std::string::npos) return std::string(ora) + " (" + message + ")";
    return message;
}

SqliteStatement::SqliteStatement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt_);
        throw DatabaseError(oracleMessage(message));
    }
}

std::size_t afterCreate(const std::vector<Token>& t) {
    return t.size() > 2 && t[1].is("OR") && t[2].is("REPLACE") ? 3 : 1;
}

std::size_t qualifiedEnd(const std::vector<Token>& t, std::size_t i) {
    if (i >= t.size()) throw DatabaseError("ORA-00900: invalid SQL statement");
    while (i + 2 < t.size() && t[i + 1].is(".")) i += 2;
    return i + 1;
}

}  // namespace molvanta::db
