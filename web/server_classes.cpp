/*
 * Adds the server classes from the industrial and resources modules to the given registry, one
 * call each.
 */
#include "web/server_classes.h"

#include "industrial/servicos_industrial.h"
#include "resources/recursos.h"

namespace molvanta::web {

void registerServerClasses(rest::ServerClassRegistry& registry) {
    registry.registerClass(industrial::ServicosIndustrialGetClass());
    registry.registerClass(resources::RecursosGetClass());
}

}  // namespace molvanta::web
