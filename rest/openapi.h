#pragma once

#include "rest/server_class.h"

#include <string>
#include <vector>

namespace molvanta::rest {

struct ApiInfo {
    std::string title;
    std::string version;
};

// The OpenAPI 3.1 description of the REST surface, composed from the
// registered classes and the notes they were registered with: every method
// under both contexts, its path parameters, its answers and the ways a
// caller signs in and keeps a session.
Json composeOpenApi(const ServerClassRegistry& registry, const ApiInfo& info);

// "Class.Method" of every registered method whose class notes give it no
// summary, and of every note that names no registered method: both must be
// empty for the description to tell the whole surface.
std::vector<std::string> methodsWithoutSummary(const ServerClassRegistry& registry);
std::vector<std::string> notesWithoutMethod(const ServerClassRegistry& registry);

}  // namespace molvanta::rest
