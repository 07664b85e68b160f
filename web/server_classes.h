#pragma once

#include "rest/server_class.h"

namespace molvanta::web {

// Registers every server class that callers reach through the REST surface.
void registerServerClasses(rest::ServerClassRegistry& registry);

}  // namespace molvanta::web
