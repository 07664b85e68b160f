/*
 * Owns one connection's SQLite statements: translations in statements_ are finalized together when
 * the cache fills or is cleared, while the engine's own statements in own_ are keyed by the
 * address of their text and finalized only by the destructor.
 */
#include "db/embedded/statement_cache.h"

#include <sqlite3.h>

#include <stdexcept>

namespace molvanta::db {

StatementCache::~StatementCache() {
    clear();
    for (auto& [sql, statement] : own_) sqlite3_finalize(statement);
}

sqlite3_stmt* StatementCache::own(sqlite3* db, const char* sql) {
    auto& statement = own_[sql];
    if (statement == nullptr && sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        statement = nullptr;
        own_.erase(sql);
        return nullptr;
    }
    return statement;
}

ResetAfterUse::~ResetAfterUse() {
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
}

CachedStatement* StatementCache::find(const std::string& sql) {
    const auto it = statements_.find(sql);
    return it == statements_.end() ? nullptr : it->second.get();
}

CachedStatement& StatementCache::add(const std::string& sql, std::unique_ptr<CachedStatement> statement) {
    // A full cache is emptied, not trimmed: the 513th distinct text finalizes all 512 translations
    // and starts again with one.
    if (statements_.size() >= capacity) clear();
    return *(statements_[sql] = std::move(statement));
}

void StatementCache::clear() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement->prepared);
    statements_.clear();
}

}  // namespace molvanta::db
