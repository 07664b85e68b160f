#pragma once

#include "db/statement_catalogue.h"

namespace molvanta::db {

// The logged-in account's own limit of refused logons before Oracle locks
// it: what the sign-in guard's budget is sized against. LIMIT is quoted:
// the embedded engine reads it as a keyword otherwise.
inline constexpr Statement failedLoginAttemptsStatement{"qLimiteTentativasLogon", "molvanta-server --check", R"SQL(
SELECT "LIMIT" AS LIMITE
  FROM user_password_limits
 WHERE resource_name = 'FAILED_LOGIN_ATTEMPTS'
)SQL"};

}  // namespace molvanta::db
