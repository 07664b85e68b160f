#pragma once

#include "rest/server_class.h"

#include <string>

namespace molvanta::rest {

// The JavaScript client of the REST surface ("serverfunctions.js"), made
// from the registered classes; the class "DSMetadata" is left out. The
// file's header comment documents the API it offers to pages.
std::string generateJsProxy(const ServerClassRegistry& registry);

// The registry's metadata as the proxy exposes it:
// [{"className", "methods":[{"name", "params":[{"name", "type"}]}]}],
// type "text" or "number".
Json serverFunctionsMetadata(const ServerClassRegistry& registry);

}  // namespace molvanta::rest
