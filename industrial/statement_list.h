#pragma once

#include "db/statement_catalogue.h"

namespace molvanta::industrial {

// Every statement TServicosIndustrial sends.
db::StatementList statements();

}  // namespace molvanta::industrial
