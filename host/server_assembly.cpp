#include "host/server_assembly.h"

#include "industrial/servicos_industrial.h"
#include "operations/operations.h"
#include "resources/recursos.h"
#include "web/server_hooks.h"

namespace molvanta::host {

ServerAssembly::ServerAssembly() {
    auto& registry = DSServer1().registry();
    registry.registerClass(industrial::ServicosIndustrialGetClass());
    registry.registerClass(resources::RecursosGetClass());
    web::setServerHooks(operations::operatorsHooks());
}

ServerAssembly::~ServerAssembly() { web::setServerHooks({}); }

}  // namespace molvanta::host
