#pragma once

#include "db/sql_tokenizer.h"
#include "db/value.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace molvanta::db {

// A result column as SQLite names and declares it, and what that becomes:
// worked out at the first run, and again only if SQLite's names change.
struct ColumnShape {
    std::string name;
    std::string declared;
    bool hasDeclared = false;
    std::string label;               // as Oracle would report it
    std::optional<FieldType> type;   // none for expressions: read from the values
};

// A kept statement is ready for its next use however its run ended.
struct ResetAfterUse {
    sqlite3_stmt* statement;
    ~ResetAfterUse();
};

// (privilege, OBJECT) pairs: the tables a statement reads and writes, the
// sequences it takes, the packages it calls; what a revocation can deny.
using ObjectUses = std::set<std::pair<std::string, std::string>>;

// What the embedded engine made of one statement text on one connection:
// the server runs the same few statements on every call, so each is
// tokenized, translated and prepared once per pooled connection.
struct CachedStatement {
    std::vector<Token> tokens;  // significant tokens; empty for a blank statement
    bool special = false;       // carried out by the session, not by SQLite
    bool changesSchema = false;  // CREATE or DROP: the schema names are read again
    bool takesNextval = false;   // writes a sequence
    std::set<std::string> quoted;
    ObjectUses uses;
    sqlite3_stmt* prepared = nullptr;  // the translation, for statements SQLite runs
    std::vector<ColumnShape> columns;
};

// The statements of one connection and the schema names their translation
// depended on; it travels with the connection through the pool.
class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    CachedStatement* find(const std::string& sql);
    // Bounded: a full cache starts over.
    CachedStatement& add(const std::string& sql, std::unique_ptr<CachedStatement> statement);
    // Translations depend on the schema names: dropped when those change.
    void clear();

    // A statement of the engine's own (SQLite dialect), prepared on first use.
    sqlite3_stmt* own(sqlite3* db, const char* sql);

    std::set<std::string> schemas;  // upper-case schema names the database knows
    std::string schemaSignature;     // what they were read under
    long long dataVersion = -1;      // of the last look at the signature; -1: never looked

private:
    static constexpr std::size_t capacity = 512;
    std::unordered_map<std::string, std::unique_ptr<CachedStatement>> statements_;
    std::unordered_map<const char*, sqlite3_stmt*> own_;
};

}  // namespace molvanta::db
