#pragma once

#include "db/statement_catalogue.h"

namespace molvanta::niceplanet {

// Defined beside the code that runs them.
extern const db::Statement hostById, hostSmgeo, buscaRecurso;           // niceplanet_api.cpp
extern const db::Statement cpfPecuarista, pecuaristaOffline, propriedadeOffline;  // lookup_calls.cpp

// Every statement tNicePlanetAPI sends itself (its log call is db/'s Q_InsereLog).
db::StatementList statements();

}  // namespace molvanta::niceplanet
