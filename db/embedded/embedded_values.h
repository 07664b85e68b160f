#pragma once

#include "db/driver.h"
#include "db/embedded/statement_cache.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

// Parameters into SQLite and its rows back as Oracle would type them.
namespace molvanta::db {

// The parameter of that name, whatever its case; null when none.
const Value* findParam(const NamedParams& params, const std::string& name);

// Binds every parameter the statement names; ORA-01008 for one not given.
void bindAll(sqlite3_stmt* s, const NamedParams& params);

// Steps the bound statement to its end. `changes` gets the rows a statement
// without result columns changed.
ResultSet fetchAll(sqlite3* db, sqlite3_stmt* s, CachedStatement& statement, long long& changes);

}  // namespace molvanta::db
