#pragma once

#include "db/statement_catalogue.h"

#include <vector>

namespace molvanta::operations {

// Every statement the server can send, ordered by name. Composed here, the
// lowest library that sees every folder that sends statements.
const std::vector<const db::Statement*>& statementCatalogue();

}  // namespace molvanta::operations
