#pragma once

#include "db/driver.h"

#include <string>

namespace molvanta::db::test {

// Rows as "a|b;c|d", NULL as "~".
std::string rowsText(const ResultSet& result);

}  // namespace molvanta::db::test
