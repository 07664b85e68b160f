#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace molvanta::db {

// Splits an SQL script into statements: a statement ends with ";" at the end
// of a line, or with a line holding only "/". Blocks (BEGIN/DECLARE, CREATE
// PROCEDURE and the like) end only with "/" and keep their semicolons.
std::vector<std::string> splitScript(std::string_view script);

}  // namespace molvanta::db
