#include "web/server_classes.h"

namespace molvanta::web {

void registerServerClasses(rest::ServerClassRegistry& registry) {
    (void)registry;
}

}  // namespace molvanta::web
