/*
 * Fills a connection with the calling thread's REST session before it connects, and enables the
 * ERP role after it connects. The role password is sent apart from the statement text and is
 * masked in any error raised, and the error keeps its kind.
 */
#include "db/session_conventions.h"

#include "common/call_context.h"
#include "common/settings.h"
#include "common/text.h"
#include "db/database_errors.h"

namespace molvanta::db {

std::string rolePassword() { return readSetting("Database", "RolePassword", "QZC993622463O2JNL9036OZ327224"); }

void copySessionCredentials(Connection& connection) {
    const auto& caller = callContext();
    if (!caller.password) throw DatabaseError("No REST session on this thread: database, user and password are unknown");
    const auto password = callerPassword();
    connection.setDatabase(caller.database);
    connection.setUserName(caller.user);
    connection.setPassword(password);
    // These checks run after all three values are copied, so a refused call still leaves the
    // session's values on the connection.
    if (connection.database().empty())
        throw DatabaseError("No database name: set [Server] Database in config.ini");
    if (connection.userName().empty() || password.empty())
        throw DatabaseError("ORA-01017: invalid username/password; logon denied (the request carries no credentials)");
}

void enableErpRole(Connection& connection) {
    const std::string password = rolePassword();
    const auto masked = [&](const DatabaseError& e) { return ReplaceStr(e.what(), password, "********"); };
    // The kind of failure travels on: a lost session is replaced, a time
    // limit is reported as such.
    try {
        connection.executeWithSecret(roleStatement, password);
    } catch (const DatabaseTimeout& e) {
        throw DatabaseTimeout(masked(e));
    } catch (const ConnectionLost& e) {
        throw ConnectionLost(masked(e));
    } catch (const DatabaseError& e) {
        throw DatabaseError(masked(e));
    }
}

}  // namespace molvanta::db
