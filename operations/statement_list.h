#pragma once

#include "db/statement_catalogue.h"

namespace molvanta::operations {

// Every statement the monitor and the metrics send.
db::StatementList statements();

}  // namespace molvanta::operations
