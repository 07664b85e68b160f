#pragma once

#include "rest/server_class.h"

namespace molvanta::industrial {

// What the API description tells of TServicosIndustrial: a line per method,
// the operation codes and the objects its methods answer with.
rest::ClassNotes servicosIndustrialNotes();

}  // namespace molvanta::industrial
