#pragma once

#include "rest/server_class.h"

namespace molvanta::resources {

// What the API description tells of TRecursos: a line per method, the
// operation codes and the objects its methods answer with.
rest::ClassNotes recursosNotes();

}  // namespace molvanta::resources
