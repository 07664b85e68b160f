/*
 * Keeps prepared SQLite statements keyed by their SQL text and finalizes them when the cache is
 * emptied or destroyed.
 */
#include "db/statement_cache.h"

#include <sqlite3.h>

namespace molvanta::db {

StatementCache::~StatementCache() { clear(); }

CachedStatement* StatementCache::find(const std::string& sql) {
    const auto it = statements_.find(sql);
    return it == statements_.end() ? nullptr : it->second.get();
}

CachedStatement& StatementCache::add(const std::string& sql, std::unique_ptr<CachedStatement> statement) {
    // A full cache is emptied rather than trimmed, so any pointer returned earlier by find or add
    // is no longer valid.
    if (statements_.size() >= capacity) clear();
    return *(statements_[sql] = std::move(statement));
}

void StatementCache::clear() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement->prepared);
    statements_.clear();
}

}  // namespace molvanta::db
