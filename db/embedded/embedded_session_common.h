#pragma once

#include "db/sql_tokenizer.h"

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <vector>

// What the embedded session's files share: Oracle's texts for SQLite's
// failures, a prepared statement that finalizes itself, and the statement
// heads that several of them read.
namespace molvanta::db {

inline constexpr const char* unknownDatabase = "ORA-12154: TNS:could not resolve the connect identifier specified";
inline constexpr const char* badLogin = "ORA-01017: invalid username/password; logon denied";

class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const std::string& sql);
    ~SqliteStatement() { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    sqlite3_stmt* get() const { return stmt_; }
    sqlite3_stmt*& handle() { return stmt_; }  // to keep it beyond this object

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// SQLite's messages in Oracle's words where the ERP code or an operator
// would look for them.
std::string oracleMessage(const std::string& message);

// Where the object kind of "CREATE [OR REPLACE] ..." stands.
std::size_t afterCreate(const std::vector<Token>& t);

// "name . name ..." from i up to the first non-name token; returns its end.
std::size_t qualifiedEnd(const std::vector<Token>& t, std::size_t i);

}  // namespace molvanta::db
