/*
 * Keeps idle SQLite connections in one mutex-guarded deque of file-and-handle pairs, oldest at the
 * front. take returns the newest idle handle for a file whose file has not moved. give appends a
 * handle within the per-file and total bounds. forget drops every handle for a file.
 */
#include "db/embedded/embedded_handle_pool.h"

#include "db/driver_config.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

namespace molvanta::db {

namespace {

// True when the file was deleted or replaced since the handle opened it.
bool hasMoved(sqlite3* db) {
    int moved = 0;
    // A failing file-control call also counts as moved, so a handle whose file cannot be checked
    // is not reused.
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

}  // namespace

void CloseHandle::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

bool statementInProgress(sqlite3* db) {
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        if (sqlite3_stmt_busy(s)) return true;
    return false;
}

std::optional<IdleHandle> HandlePool::take(const std::string& file) {
    // Declared before the lock, so a stale handle closes only after the mutex is released.
    std::deque<IdleHandle> stale;
    std::lock_guard lock(mutex_);
    for (auto it = idle_.end(); it != idle_.begin();) {
        --it;
        if (it->first != file) continue;
        IdleHandle handle = std::move(it->second);
        idle_.erase(it);
        if (!hasMoved(handle.db.get())) return handle;
        stale.push_back(std::move(handle));
    }
    return std::nullopt;
}

void HandlePool::give(const std::string& file, IdleHandle handle) {
    std::optional<IdleHandle> closed;
    std::lock_guard lock(mutex_);
    const auto sameFile = std::count_if(idle_.begin(), idle_.end(), [&](const auto& e) { return e.first == file; });
    // At eight idle handles for this file, the new one is not pooled and closes with the
    // parameter.
    if (sameFile >= perFile) return;
    idle_.emplace_back(file, std::move(handle));
    // With 32 already pooled, a 33rd entry pushes out the front one, which closes through closed
    // once the lock is gone.
    if (idle_.size() > total) {
        closed = std::move(idle_.front().second);
        idle_.pop_front();
    }
}

void HandlePool::forget(const std::string& file) {
    std::deque<std::pair<std::string, IdleHandle>> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = idle_.begin(); it != idle_.end();)
        if (it->first == file) {
            dropped.push_back(std::move(*it));
            it = idle_.erase(it);
        } else ++it;
}

void waitWhenLocked(sqlite3* db) {
    const auto limit = configuredTimeLimits().query;
    // The count is multiplied by 1000 and capped at INT_MAX, so 30 gives 30000 ms; zero or less
    // gives INT_MAX.
    const auto ms = limit.count() > 0 ? std::min<long long>(limit.count() * 1000LL, INT_MAX) : INT_MAX;
    sqlite3_busy_timeout(db, static_cast<int>(ms));
}

HandlePool& handlePool() {
    static HandlePool pool;
    return pool;
}

}  // namespace molvanta::db
