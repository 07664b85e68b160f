#pragma once

#include "db/statement_catalogue.h"

namespace molvanta::exchange {

// The statements of the Protheus log and of the server's own table. The
// NicePlanet log call (Q_InsereLog) is listed with the client that binds it.
db::StatementList statements();

}  // namespace molvanta::exchange
