#pragma once

#include <memory>
#include <string>

struct sqlite3;

namespace molvanta::db {

// Registers on one SQLite connection the Oracle functions that the ERP's
// statements call (NVL, DECODE, TO_CHAR, TRUNC, SUBSTR, ...), the ERP's own
// routines (FORMATA_CPF, FORMATA_CNPJ, SO_NUMERO; see erp_routines.h) and the helpers that the
// bridge's rewrites call (ora_sysdate, ora_nextval, ora_currval). Built-ins
// that differ from Oracle (SUBSTR, INSTR, UPPER, TRIM, ROUND, ...) are
// replaced. Text results that come out empty are NULL, as in Oracle.
// The returned state (the session's CURRVAL values) must outlive the
// connection's use of the functions: close the connection first.
std::shared_ptr<void> registerOracleFunctions(sqlite3* db);

// Forgets the CURRVAL values kept in that state and gives up the session's
// DBMS_LOCK user locks, for a connection that starts a new session.
void resetOracleSession(const std::shared_ptr<void>& state);

// The user the session logged on as (ora_session_user() in SQL); none for
// the owner and after a reset.
void setOracleSessionUser(const std::shared_ptr<void>& state, const std::string& user);

// SET ROLE: only that role (and the roles granted to it) stays enabled in the
// session, as SESSION_ROLES shows; until then every role granted is.
void setOracleSessionRole(const std::shared_ptr<void>& state, const std::string& role);

// Date-valued results (TO_DATE, TRUNC of a date, SYSDATE) carry this SQLite
// subtype, so a result column without a declared type can still be told a
// date.
inline constexpr unsigned int dateSubtype = 'D';

}  // namespace molvanta::db
