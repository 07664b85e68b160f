#pragma once

#include "db/sql_tokenizer.h"

#include <memory>
#include <vector>

struct sqlite3;

namespace molvanta::db {

// Oracle's DBMS_LOCK user locks (REQUEST and RELEASE by id) for the embedded
// engine, honoured by every process that opens the same database: each lock
// is a byte of a lock file beside the database, held with an
// open-file-description lock by the connection that requested it. The
// kernel drops a connection's locks when it closes the file or its process
// dies, as Oracle does when a session ends.
//
// Result codes as Oracle's: REQUEST 0 granted, 1 time-out, 3 parameter
// error, 4 already owned by this session, 5 not a lock id; RELEASE 0
// released, 3 parameter error, 4 not owned, 5 not a lock id. Every mode
// except the share modes (2 and 4) is taken exclusively; release on commit
// is not supported (3).
//
// Registers the helpers ora_user_lock_request(id, mode, timeout,
// release_on_commit) and ora_user_lock_release(id) on one connection; the
// returned state must outlive the connection's use of them.
std::shared_ptr<void> registerUserLocks(sqlite3* db);

// Gives up every lock the connection holds: a new session starts with none.
void releaseUserLocks(const std::shared_ptr<void>& state);

// DBMS_LOCK.REQUEST(...) and DBMS_LOCK.RELEASE(...), with positional or
// named ("id => :X") arguments, become calls of those helpers with every
// argument in place and the defaults filled in.
std::vector<Token> rewriteUserLockCalls(const std::vector<Token>& in);

}  // namespace molvanta::db
