#pragma once

#include "db/connection.h"
#include "rest/session.h"
#include "web/web_request.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Who may do what in the integration monitor. Seeing its lists needs a
// session made by the monitor's own sign-in, whose database logon worked; a
// REST session has no standing there, whatever its id. Acting (send again,
// release a hold, and every later action) needs the Oracle role named by
// config.ini [Monitor] OperatorRole as well, read from the login's session
// roles when it signs in.
namespace molvanta::operations {

inline constexpr const char* defaultOperatorRole = "MOLVANTA_OPERADOR";

// Whether the login's session holds a role (read before the ERP role is set:
// SET ROLE leaves enabled only the role it names).
inline constexpr db::Statement monitorOperatorRoleSQL{"monitorOperatorRole", "monitor (sign-in)", R"SQL(
SELECT ROLE FROM SESSION_ROLES WHERE ROLE = :ROLE
)SQL"};

// The operator role as Oracle names it: [Monitor] OperatorRole folded as
// Oracle folds an unquoted name ("quoted" keeps its case); empty when the
// setting could not name a role.
std::string operatorRole();

// True when the connection's session holds the operator role.
bool holdsOperatorRole(db::Connection& connection);

enum class MonitorStanding { None, Viewer, Operator };

// Marks a session as the monitor's own sign-in; `mayAct` when its login
// holds the operator role.
void markMonitorSignIn(rest::Session& session, bool mayAct);
MonitorStanding monitorStanding(const rest::Session& session);

// A JSON answer of the monitor API: never cached, never sniffed, and its
// strings with <, > and & escaped, so no answer can be read as markup.
web::WebResponse monitorAnswer(int status, const nlohmann::ordered_json& body);

// Every action asks this first: nothing when the session may act, else the
// 403 answer that names the role it lacks. The access log names the
// operator either way.
std::optional<web::WebResponse> refuseUnlessOperator(const rest::Session& session);

}  // namespace molvanta::operations
