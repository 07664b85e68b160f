#include "db/embedded/embedded_privileges.h"

#include "common/text.h"
#include "db/database_errors.h"
#include "db/embedded/embedded_bridge.h"
#include "db/embedded/embedded_driver.h"
#include "db/embedded/embedded_functions.h"
#include "db/embedded/embedded_session_common.h"
#include "db/embedded/embedded_values.h"

#include <Poco/DigestEngine.h>
#include <Poco/RandomStream.h>
#include <Poco/SHA2Engine.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <vector>

// Logon, roles, GRANT and REVOKE, and the refusals that follow a revocation.
namespace molvanta::db {

namespace {

// The objects a statement uses, as SQLite's authorizer reports them while
// it prepares the statement (triggers and views left out: their owner's
// rights apply there): tables by privilege, and DBMS_LOCK for its helpers.
int recordUse(void* target, int action, const char* table, const char* function, const char*, const char* inner) {
    auto& uses = *static_cast<ObjectUses*>(target);
    if (inner != nullptr) return SQLITE_OK;
    if (action == SQLITE_FUNCTION) {
        if (function != nullptr && std::string_view(function).starts_with("ora_user_lock_"))
            uses.emplace("EXECUTE", "SYS.DBMS_LOCK");
        return SQLITE_OK;
    }
    const char* privilege = action == SQLITE_READ     ? "SELECT"
                            : action == SQLITE_INSERT ? "INSERT"
                            : action == SQLITE_UPDATE ? "UPDATE"
                            : action == SQLITE_DELETE ? "DELETE"
                                                      : nullptr;
    if (privilege && table) uses.emplace(privilege, toUpperAscii(table));
    return SQLITE_OK;
}

std::string hashPassword(const std::string& password, const std::string& salt) {
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(salt + password);
    return salt + "$" + Poco::DigestEngine::digestToHex(sha.digest());
}

std::string newSalt() {
    Poco::RandomInputStream random;
    std::string bytes(16, '\0');
    random.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Poco::SHA2Engine sha(Poco::SHA2Engine::SHA_256);
    sha.update(bytes);
    return Poco::DigestEngine::digestToHex(sha.digest()).substr(0, 32);
}

bool passwordMatches(const std::string& stored, const std::string& password) {
    const auto dollar = stored.find('$');
    return dollar != std::string::npos && hashPassword(password, stored.substr(0, dollar)) == stored;
}

std::string passwordToken(const std::vector<Token>& t, std::size_t i, const NamedParams& params) {
    if (i >= t.size()) throw DatabaseError("ORA-00988: missing or invalid password(s)");
    if (t[i].kind == TokenKind::Parameter) {
        const Value* v = findParam(params, t[i].parameterName());
        if (!v || !std::holds_alternative<std::string>(*v)) throw DatabaseError("ORA-01008: not all variables bound");
        return std::get<std::string>(*v);
    }
    return t[i].kind == TokenKind::QuotedName ? t[i].unquoted() : t[i].text;
}

}  // namespace

RecordingUses::RecordingUses(sqlite3* db, ObjectUses& uses) : db_(db) {
    sqlite3_set_authorizer(db_, &recordUse, &uses);
}

RecordingUses::~RecordingUses() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

void addSequenceUses(const std::string& translated, ObjectUses& uses) {
    if (translated.find("ora_nextval") == std::string::npos && translated.find("ora_currval") == std::string::npos)
        return;
    const auto t = significantTokens(translated);
    for (std::size_t i = 0; i + 2 < t.size(); ++i)
        if ((t[i].is("ora_nextval") || t[i].is("ora_currval")) && t[i + 1].is("(") && t[i + 2].kind == TokenKind::String)
            uses.emplace("SEQUENCE", toUpperAscii(t[i + 2].unquoted()));
}

void EmbeddedSession::login(const std::string& user, const std::string& password) {
    sqlite3_stmt* q = cache_->own(db_, "SELECT password_hash FROM ora_user WHERE name = ?1");
    if (q == nullptr) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    const ResetAfterUse reset{q};
    const std::string name = toUpperAscii(user);
    sqlite3_bind_text(q, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) != SQLITE_ROW ||
        !passwordMatches(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)), password))
        throw LogonRefused(badLogin);
    user_ = name;
    setOracleSessionUser(functionState_, name);
    loadRevocations();
}

namespace {

// A REVOKE or GRANT by any session of this process is seen by the others
// at their next statement; one made by another program, at their next logon.
// Counting them costs a statement nothing, where asking the database would.
std::atomic<long long> privilegeChanges{0};

}  // namespace

void EmbeddedSession::refreshRevocations() {
    if (!user_.empty() && privilegeChanges.load() != revocationsSeen_) loadRevocations();
}

void EmbeddedSession::loadRevocations() {
    revoked_.clear();
    revocationsSeen_ = privilegeChanges.load();
    sqlite3_stmt* q = cache_->own(db_, "SELECT upper(r.object), r.privilege FROM ora_revoke r "
                                       "JOIN ora_grant g ON g.role = r.role WHERE g.grantee = ?1");
    if (q == nullptr) return;  // a file from before revocations has none
    const ResetAfterUse reset{q};
    sqlite3_bind_text(q, 1, user_.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(q) == SQLITE_ROW) {
        std::string object = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        if (object == "DBMS_LOCK") object = "SYS.DBMS_LOCK";  // the public synonym
        revoked_[object].insert(reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
    }
}

// SET ROLE name IDENTIFIED BY password. The messages never carry the password.
void EmbeddedSession::setRole(const std::vector<Token>& t, const NamedParams& params) {
    if (t.size() < 6 || !t[3].is("IDENTIFIED") || !t[4].is("BY"))
        throw DatabaseError("ORA-00922: missing or invalid option");
    if (t.size() > 6) throw DatabaseError("ORA-00933: SQL command not properly ended");
    const std::string role = identifierName(t[2]);
    const std::string password = passwordToken(t, 5, params);
    sqlite3_stmt* q = cache_->own(db_, "SELECT password_hash, (SELECT count(*) FROM ora_grant g WHERE g.role = r.name AND "
                                       "g.grantee = ?2) FROM ora_role r WHERE name = ?1");
    if (q == nullptr) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    const ResetAfterUse reset{q};
    sqlite3_bind_text(q, 1, role.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 2, user_.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q) != SQLITE_ROW || (!user_.empty() && sqlite3_column_int(q, 1) == 0))
        throw DatabaseError("ORA-01924: role '" + role + "' not granted or does not exist");
    const auto* stored = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
    if (stored && !passwordMatches(stored, password))
        throw DatabaseError("ORA-01979: missing or invalid password for role '" + role + "'");
    setOracleSessionRole(functionState_, role);
}

void EmbeddedSession::createPrincipal(const std::vector<Token>& t, const NamedParams& params) {
    if (t.size() < 3) throw DatabaseError("ORA-00922: missing or invalid option");
    const bool isUser = t[1].is("USER");
    const std::string name = identifierName(t[2]);
    const bool hasPassword = t.size() > 4 && t[3].is("IDENTIFIED") && t[4].is("BY");
    if (isUser && !hasPassword) throw DatabaseError("ORA-00988: missing or invalid password(s)");
    const std::string hash = hasPassword ? hashPassword(passwordToken(t, 5, params), newSalt()) : std::string();
    SqliteStatement s(db_, std::string("INSERT OR REPLACE INTO ") + (isUser ? "ora_user" : "ora_role") +
                         " (name, password_hash) VALUES (?1, ?2)");
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (hash.empty()) sqlite3_bind_null(s.get(), 2);
    else sqlite3_bind_text(s.get(), 2, hash.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
}

// GRANT role TO user; GRANT privilege[, ...] ON object TO role gives back
// what was revoked (every role holds every other privilege).
void EmbeddedSession::grant(const std::vector<Token>& t) {
    if (t.size() != 4 || !t[2].is("TO")) {
        grantObjectPrivileges(t);
        return;
    }
    SqliteStatement s(db_, "INSERT OR IGNORE INTO ora_grant (role, grantee) VALUES (?1, ?2)");
    const std::string role = identifierName(t[1]), grantee = identifierName(t[3]);
    sqlite3_bind_text(s.get(), 1, role.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, grantee.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
}

namespace {

struct ObjectPrivileges {
    std::vector<std::string> privileges;  // upper case
    std::string object, role;
};

// privilege[, ...] ON object FROM|TO role
ObjectPrivileges objectPrivileges(const std::vector<Token>& t, const char* direction) {
    std::size_t on = 1;
    while (on < t.size() && !t[on].is("ON")) ++on;
    if (on + 1 >= t.size()) throw DatabaseError("ORA-00969: missing ON keyword");
    const std::size_t end = qualifiedEnd(t, on + 1);
    if (end + 1 >= t.size() || !t[end].is(direction))
        throw DatabaseError(std::string(direction) == "FROM" ? "ORA-00996: missing FROM keyword"
                                                             : "ORA-00905: missing keyword");
    ObjectPrivileges found;
    found.object = qualifiedName(std::vector<Token>(t.begin() + static_cast<long>(on + 1), t.begin() + static_cast<long>(end)));
    found.role = identifierName(t[end + 1]);
    for (std::size_t i = 1; i < on; ++i)
        if (!t[i].is(",")) found.privileges.push_back(t[i].upper());
    return found;
}

}  // namespace

// GRANT privilege[, ...] ON object TO role gives back what was revoked;
// system privileges are accepted and ignored.
void EmbeddedSession::grantObjectPrivileges(const std::vector<Token>& t) {
    if (std::none_of(t.begin(), t.end(), [](const Token& k) { return k.is("ON"); })) return;
    const auto granted = objectPrivileges(t, "TO");
    SqliteStatement s(db_, "DELETE FROM ora_revoke WHERE role = ?1 AND upper(object) = upper(?2) "
                           "AND (privilege = ?3 OR ?3 = 'ALL')");
    for (const auto& privilege : granted.privileges) {
        sqlite3_reset(s.get());
        sqlite3_bind_text(s.get(), 1, granted.role.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 2, granted.object.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 3, privilege.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    }
    ++privilegeChanges;
}

// REVOKE role FROM user; REVOKE privilege[, ...] ON object FROM role: the
// role keeps every other privilege. Its sessions are refused what it lost,
// as Oracle refuses it: when a statement runs and when it is explained
// (EXPLAIN PLAN FOR, the form that proves a login's statements before they
// run).
void EmbeddedSession::revoke(const std::vector<Token>& t) {
    // REVOKE role FROM user
    if (t.size() == 4 && t[2].is("FROM")) {
        SqliteStatement s(db_, "DELETE FROM ora_grant WHERE role = ?1 AND grantee = ?2");
        const std::string role = identifierName(t[1]), grantee = identifierName(t[3]);
        sqlite3_bind_text(s.get(), 1, role.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 2, grantee.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
        return;
    }
    const auto revoked = objectPrivileges(t, "FROM");
    for (const auto& privilege : revoked.privileges) {
        SqliteStatement s(db_, "INSERT OR IGNORE INTO ora_revoke (role, privilege, object) VALUES (?1, ?2, ?3)");
        sqlite3_bind_text(s.get(), 1, revoked.role.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 2, privilege.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s.get(), 3, revoked.object.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
    }
    ++privilegeChanges;
}

// EXPLAIN PLAN FOR statement: the statement is translated and prepared,
// never run, and checked against the privileges revoked from the logged-in
// user's roles. Nothing is written: there is no plan table to fill.
void EmbeddedSession::explainPlan(const std::string& sql, const std::vector<Token>& t) {
    if (t.size() < 4 || !t[1].is("PLAN")) throw DatabaseError("ORA-00905: missing keyword");
    std::size_t forAt = 2;
    if (t[2].is("SET")) {  // SET STATEMENT_ID = 'x'
        while (forAt < t.size() && !t[forAt].is("FOR")) ++forAt;
    }
    if (forAt + 1 >= t.size() || !t[forAt].is("FOR")) throw DatabaseError("ORA-00905: missing keyword");
    // The statement's own text: everything after the FOR token.
    const auto all = tokenize(sql);
    std::size_t seen = 0, from = 0;
    for (; from < all.size(); ++from)
        if (!all[from].isBlank() && seen++ == forAt) break;
    const std::string inner = joinTokens(std::vector<Token>(all.begin() + static_cast<long>(from + 1), all.end()));
    const auto innerTokens = significantTokens(inner);
    if (isSpecial(innerTokens)) throw DatabaseError("ORA-00905: missing keyword");

    // A sequence is looked up only when it is taken; Oracle's parse finds a
    // missing one, so this does too.
    const auto& statement = cached(inner);
    for (const auto& [privilege, object] : statement.uses) {
        if (privilege != "SEQUENCE") continue;
        SqliteStatement known(db_, "SELECT 1 FROM ora_sequence WHERE upper(name) = ?1");
        sqlite3_bind_text(known.get(), 1, object.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(known.get()) != SQLITE_ROW) throw DatabaseError("ORA-02289: sequence does not exist");
    }
    checkPrivileges(statement.uses);
}

// Every privilege gone from a table reads as a table that does not exist,
// and a package not executable as a name not known, as Oracle reports them.
void EmbeddedSession::checkPrivileges(const ObjectUses& uses) {
    refreshRevocations();
    if (revoked_.empty() || definerRights_) return;
    for (const auto& [privilege, object] : uses) {
        const auto found = revoked_.find(object);
        if (found == revoked_.end()) continue;
        const auto& gone = found->second;
        const bool all = gone.contains("ALL");
        if (privilege == "SEQUENCE") {
            if (all || gone.contains("SELECT")) throw DatabaseError("ORA-02289: sequence does not exist");
        } else if (privilege == "EXECUTE") {
            if (all || gone.contains("EXECUTE")) throw DatabaseError("ORA-00904: \"" + object + "\": invalid identifier");
        } else if (all || (gone.contains("SELECT") && gone.contains("INSERT") && gone.contains("UPDATE") &&
                           gone.contains("DELETE"))) {
            throw DatabaseError("ORA-00942: table or view does not exist");
        } else if (gone.contains(privilege)) {
            throw DatabaseError("ORA-01031: insufficient privileges");
        }
    }
}

// A procedure, or its package, that the session may not execute.
void EmbeddedSession::checkExecute(const std::string& procedure) {
    refreshRevocations();
    if (revoked_.empty() || definerRights_) return;
    const std::string name = toUpperAscii(procedure);
    std::vector<std::string> holders{name};  // the procedure, its package, its schema
    for (auto dot = name.find('.'); dot != std::string::npos; dot = name.find('.', dot + 1))
        holders.push_back(name.substr(0, dot));
    for (const auto& holder : holders) {
        const auto found = revoked_.find(holder);
        if (found != revoked_.end() && (found->second.contains("EXECUTE") || found->second.contains("ALL")))
            throw DatabaseError("ORA-06550: PLS-00201: identifier '" + procedure + "' must be declared");
    }
}

}  // namespace molvanta::db
