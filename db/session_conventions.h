#pragma once

#include "db/connection.h"

#include <string>

namespace molvanta::db {

// Run by every SQL connection right after it connects; the role password follows.
inline constexpr Statement roleStatement{.name = "role",
                                         .call = "TRecursos, TServicosIndustrial (after connect)",
                                         .text = "SET ROLE VORTEQ_USER IDENTIFIED BY ",
                                         .secretFollows = true};

// The role password: config.ini [Database] RolePassword, or the ERP's value.
std::string rolePassword();

// Before connecting: database, user and password of the current REST
// session. Without a session, or with any of the three empty, the connection
// is refused before it reaches a database (an empty Oracle user could
// otherwise mean an operating-system login).
void copySessionCredentials(Connection& connection);

// After connecting: enables the ERP role. A failure is reported without the
// statement, so the role password never reaches a log or an answer.
void enableErpRole(Connection& connection);

}  // namespace molvanta::db
