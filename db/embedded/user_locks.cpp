/*
 * Gives each connection DBMS_LOCK-style user locks, each held as a one-byte lock on a file shared
 * by every process that opens the database, and rewrites DBMS_LOCK calls into calls of two SQLite
 * functions. registerUserLocks creates one UserLocks per connection and passes its pointer to
 * request and release, which check their arguments before calling it. signatureAt, arguments,
 * slotOf and helperCall turn each call's positional or named arguments into a complete, defaulted
 * argument list.
 */
#include "db/embedded/user_locks.h"

#include "db/database_errors.h"
#include "db/embedded/embedded_bridge.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace molvanta::db {

namespace {

using Tokens = std::vector<Token>;
using Clock = std::chrono::steady_clock;

constexpr long long maxUserLockId = 1073741823;  // above are DBMS_LOCK's own handles
constexpr int exclusiveMode = 6;
constexpr int maxWait = 32767;  // DBMS_LOCK.MAXWAIT

// REQUEST's "already owned" and RELEASE's "not owned" share the code 4; the call that returns it
// tells them apart.
enum Result { granted = 0, timedOut = 1, parameterError = 3, alreadyOwned = 4, notOwned = 4, illegalHandle = 5 };

class UserLocks {
public:
    explicit UserLocks(std::string file) : file_(std::move(file)) {}
    ~UserLocks() {
        if (fd_ >= 0) ::close(fd_);  // drops every lock of this connection
    }
    UserLocks(const UserLocks&) = delete;
    UserLocks& operator=(const UserLocks&) = delete;

    // A repeated request for a held id answers 4 before touching the file, because an
    // open-file-description lock on the same byte would simply be taken again with the new mode.
    int request(long long id, int mode, double timeoutSeconds) {
        if (held_.contains(id)) return alreadyOwned;
        const bool shared = mode == 2 || mode == 4;
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(timeoutSeconds));
        // Polled: a blocking wait could not keep the deadline.
        auto pause = std::chrono::milliseconds(1);
        // F_OFD_SETLK never blocks, so the loop retries after pauses of 1, 2, 4, 8 and 16 ms, then
        // 20 ms each, each cut to the time left; a timeout of 0 makes exactly one attempt.
        while (!setLock(id, shared ? F_RDLCK : F_WRLCK)) {
            const auto now = Clock::now();
            if (now >= deadline) return timedOut;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
        held_.insert(id);
        return granted;
    }

    int release(long long id) {
        // An id missing from held_ answers 4 and leaves the file alone.
        if (!held_.contains(id)) return notOwned;
        setLock(id, F_UNLCK);
        held_.erase(id);
        return granted;
    }

    void releaseAll() {
        while (!held_.empty()) release(*held_.begin());
    }

private:
    // The file is opened lazily, so a connection that never locks creates no file; a failed open
    // throws, and the SQL functions report that as an SQLite error.
    int descriptor() {
        if (fd_ < 0) {
            fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
            if (fd_ < 0) throw DatabaseError("ORA-01114: cannot open the lock file " + file_ + ": " + std::strerror(errno));
        }
        return fd_;
    }

    // Lock id N is the byte at offset N. EAGAIN or EACCES mean that another open file description,
    // in this process or another one, holds a conflicting lock.
    bool setLock(long long id, short type) {
        struct flock lock {};
        lock.l_type = type;
        lock.l_whence = SEEK_SET;
        lock.l_start = static_cast<off_t>(id);
        lock.l_len = 1;
        if (::fcntl(descriptor(), F_OFD_SETLK, &lock) == 0) return true;
        if (errno == EAGAIN || errno == EACCES) return false;
        throw DatabaseError(std::string("ORA-01114: lock file ") + file_ + ": " + std::strerror(errno));
    }

    std::string file_;
    int fd_ = -1;  // opened at the first request; one open file description per connection
    std::set<long long> held_;
};

UserLocks& locksOf(sqlite3_context* ctx) { return *static_cast<UserLocks*>(sqlite3_user_data(ctx)); }

// The lock id, or nullopt when the value is no whole number (a lock handle).
std::optional<long long> lockId(sqlite3_value* v) {
    // Numeric-looking text counts as a number: 7, '7' and 7.0 give 7, while 7.5, NULL and 'x' give
    // nullopt, which the callers answer with 5.
    const int type = sqlite3_value_numeric_type(v);
    if (type != SQLITE_INTEGER && type != SQLITE_FLOAT) return std::nullopt;
    const double d = sqlite3_value_double(v);
    if (d != std::trunc(d)) return std::nullopt;
    return static_cast<long long>(d);
}

void request(sqlite3_context* ctx, int, sqlite3_value** a) {
    try {
        const auto id = lockId(a[0]);
        if (!id) return sqlite3_result_int(ctx, illegalHandle);
        const long long mode = sqlite3_value_int64(a[1]);
        const double timeout = sqlite3_value_double(a[2]);
        const bool releaseOnCommit = sqlite3_value_int64(a[3]) != 0;
        // A NULL timeout would read as 0.0 and pass, so NULLs are rejected by their type. A mode
        // read as an integer is truncated, so 4.9 becomes 4.
        if (*id < 0 || *id > maxUserLockId || mode < 1 || mode > 6 || timeout < 0 || releaseOnCommit ||
            sqlite3_value_type(a[1]) == SQLITE_NULL || sqlite3_value_type(a[2]) == SQLITE_NULL)
            return sqlite3_result_int(ctx, parameterError);
        sqlite3_result_int(ctx, locksOf(ctx).request(*id, static_cast<int>(mode), timeout));
    } catch (const std::exception& e) {
        // A file error thrown inside UserLocks reaches the statement as an SQLite error carrying
        // its ORA-01114 text.
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

void release(sqlite3_context* ctx, int, sqlite3_value** a) {
    try {
        const auto id = lockId(a[0]);
        if (!id) return sqlite3_result_int(ctx, illegalHandle);
        if (*id < 0 || *id > maxUserLockId) return sqlite3_result_int(ctx, parameterError);
        sqlite3_result_int(ctx, locksOf(ctx).release(*id));
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// ---- DBMS_LOCK.REQUEST(...) and DBMS_LOCK.RELEASE(...) ----

struct Signature {
    const char* oracleName;
    const char* helper;
    std::vector<const char*> parameters;  // in Oracle's order
    // Parallel to parameters; a non-empty entry is the token list used when that argument is
    // missing.
    std::vector<Tokens> defaults;          // empty: required
};

const Signature* signatureAt(const Tokens& in, std::size_t i) {
    static const Signature request{"REQUEST",
                                   "ora_user_lock_request",
                                   {"ID", "LOCKMODE", "TIMEOUT", "RELEASE_ON_COMMIT"},
                                   {{},
                                    {{TokenKind::Number, std::to_string(exclusiveMode)}},
                                    {{TokenKind::Number, std::to_string(maxWait)}},
                                    {{TokenKind::Number, "0"}}}};
    static const Signature release{"RELEASE", "ora_user_lock_release", {"ID"}, {{}}};
    // A call is recognised only when the four tokens DBMS_LOCK . REQUEST or RELEASE ( start at i;
    // if anything else is there, or too few tokens are left, the result is nullptr.
    if (i + 3 >= in.size() || !in[i].is("DBMS_LOCK") || !in[i + 1].is(".") || !in[i + 3].is("(")) return nullptr;
    if (in[i + 2].is("REQUEST")) return &request;
    if (in[i + 2].is("RELEASE")) return &release;
    return nullptr;
}


// The arguments between the parentheses, split at the top-level commas.
std::vector<Tokens> arguments(const Tokens& t, std::size_t open, std::size_t close) {
    // Empty parentheses give no arguments. Otherwise there is at least one, so (1,) yields a
    // second, empty argument. Commas inside nested parentheses stay in their argument: (a, f(b,
    // c)) gives [a] and [f ( b , c )].
    std::vector<Tokens> args;
    if (close == open + 1) return args;
    args.emplace_back();
    int depth = 0;
    for (std::size_t i = open + 1; i < close; ++i) {
        if (t[i].is("(")) ++depth;
        else if (t[i].is(")")) --depth;
        if (depth == 0 && t[i].is(",")) args.emplace_back();
        else args.back().push_back(t[i]);
    }
    return args;
}

// A PL/SQL boolean is a number to the helpers.
Tokens asNumber(Tokens arg) {
    for (auto& t : arg) {
        if (t.isWord() && t.is("TRUE")) t = {TokenKind::Number, "1"};
        else if (t.isWord() && t.is("FALSE")) t = {TokenKind::Number, "0"};
    }
    return arg;
}

std::size_t slotOf(const Signature& s, const Token& name) {
    // A lock handle stands where the id does; the helper answers 5 for it.
    if (name.is("LOCKHANDLE")) return 0;
    for (std::size_t k = 0; k < s.parameters.size(); ++k)
        if (name.is(s.parameters[k])) return k;
    // An unknown parameter name is reported the same way as any other call that fits no signature.
    throw DatabaseError("ORA-06553: PLS-306: wrong number or types of arguments in call to '" +
                        std::string(s.oracleName) + "'");
}

Tokens helperCall(const Signature& s, const std::vector<Tokens>& args) {
    std::vector<std::optional<Tokens>> slots(s.parameters.size());
    std::size_t position = 0;
    for (const auto& arg : args) {
        // An argument is named when its second token is =>. Positional arguments fill the slots in
        // order from a counter that named arguments do not advance.
        const bool named = arg.size() >= 3 && arg[1].is("=>");
        const std::size_t k = named ? slotOf(s, arg[0]) : position++;
        // A slot beyond the parameter list, a slot given twice, or an empty positional argument
        // fails the whole call.
        if (k >= slots.size() || slots[k] || (named ? arg.size() < 3 : arg.empty()))
            throw DatabaseError("ORA-06553: PLS-306: wrong number or types of arguments in call to '" +
                                std::string(s.oracleName) + "'");
        slots[k] = asNumber(named ? Tokens(arg.begin() + 2, arg.end()) : arg);
    }
    Tokens out{{TokenKind::Word, s.helper}, {TokenKind::Symbol, "("}};
    // Slots are written in Oracle's order, so DBMS_LOCK.REQUEST(timeout => 10, id => 5) becomes
    // ora_user_lock_request(5, 6, 10, 0).
    for (std::size_t k = 0; k < slots.size(); ++k) {
        if (!slots[k] && s.defaults[k].empty())
            throw DatabaseError("ORA-06553: PLS-306: wrong number or types of arguments in call to '" +
                                std::string(s.oracleName) + "'");
        if (k > 0) out.push_back({TokenKind::Symbol, ","});
        const Tokens& value = slots[k] ? *slots[k] : s.defaults[k];
        out.insert(out.end(), value.begin(), value.end());
    }
    out.push_back({TokenKind::Symbol, ")"});
    return out;
}

}  // namespace

std::shared_ptr<void> registerUserLocks(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    // The lock file sits beside the main database file, so every connection to that database, in
    // any process, contends for the same bytes.
    auto locks = std::make_shared<UserLocks>(std::string(file ? file : "") + "-userlocks");
    sqlite3_create_function_v2(db, "ora_user_lock_request", 4, SQLITE_UTF8, locks.get(), request, nullptr, nullptr,
                               nullptr);
    sqlite3_create_function_v2(db, "ora_user_lock_release", 1, SQLITE_UTF8, locks.get(), release, nullptr, nullptr,
                               nullptr);
    return locks;
}

void releaseUserLocks(const std::shared_ptr<void>& state) {
    // A null state does nothing; each held byte is unlocked, and the lock file stays open.
    if (state) static_cast<UserLocks*>(state.get())->releaseAll();
}

std::vector<Token> rewriteUserLockCalls(const std::vector<Token>& in) {
    Tokens out;
    for (std::size_t i = 0; i < in.size();) {
        const Signature* s = signatureAt(in, i);
        if (!s) {
            out.push_back(in[i++]);
            continue;
        }
        const std::size_t open = i + 3;
        // All tokens through the matching parenthesis are replaced, and scanning resumes after it.
        // A DBMS_LOCK call nested inside the arguments is therefore copied into the helper call
        // without being rewritten.
        const std::size_t close = closeOf(in, open);
        for (auto& t : helperCall(*s, arguments(in, open, close))) out.push_back(std::move(t));
        i = close + 1;
    }
    return out;
}

}  // namespace molvanta::db
