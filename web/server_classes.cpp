#include "web/server_classes.h"

#include "industrial/servicos_industrial.h"

namespace molvanta::web {

void registerServerClasses(rest::ServerClassRegistry& registry) {
    registry.registerClass(industrial::ServicosIndustrialGetClass());
}

}  // namespace molvanta::web
