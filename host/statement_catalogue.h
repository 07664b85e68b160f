#pragma once

#include "db/statement_catalogue.h"

#include <vector>

namespace molvanta::host {

// Every statement the server can send, ordered by name: the lists of every
// folder that sends statements, composed where the server is assembled.
const std::vector<const db::Statement*>& statementCatalogue();

}  // namespace molvanta::host
