#pragma once

struct sqlite3;

namespace molvanta::db {

// The ERP's own routines that its statements call (VORTEQ.FORMATA_CPF,
// FORMATA_CNPJ, SO_NUMERO; the bridge drops the schema), apart from
// Oracle's built-ins so that the engine's dialect and the ERP's stand-ins
// are read separately.
void registerErpRoutines(sqlite3* db);

}  // namespace molvanta::db
