#pragma once

#include "db/embedded/statement_cache.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

struct sqlite3;

namespace molvanta::db {

struct CloseHandle {
    void operator()(sqlite3* db) const;
};

// An open connection with the state of its functions and its prepared
// statements, which outlive the session.
struct IdleHandle {
    std::shared_ptr<void> functionState;
    std::shared_ptr<StatementCache> statements;
    std::unique_ptr<sqlite3, CloseHandle> db;
};

// True while a statement of the connection is half-way through its rows.
bool statementInProgress(sqlite3* db);

// Idle connections kept open between sessions: SQLite parses a file's schema
// once per connection, and the server opens a session for every call.
// Bounded per file and in all; the oldest idle handle is closed first.
class HandlePool {
public:
    std::optional<IdleHandle> take(const std::string& file);
    void give(const std::string& file, IdleHandle handle);
    void forget(const std::string& file);

private:
    static constexpr long perFile = 8;
    static constexpr std::size_t total = 32;
    std::mutex mutex_;
    std::deque<std::pair<std::string, IdleHandle>> idle_;  // oldest first
};

// The process's one pool.
HandlePool& handlePool();

// A locked database is waited for as long as a statement may run
// ([Database] QueryTimeout; zero waits without limit).
void waitWhenLocked(sqlite3* db);

}  // namespace molvanta::db
