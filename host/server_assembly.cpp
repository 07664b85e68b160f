/*
 * Assembles the served server: the constructor registers business classes and hooks the operators'
 * surface and statement catalogue; the destructor clears both.
 */
#include "host/server_assembly.h"

#include "db/statement_catalogue.h"
#include "host/statement_catalogue.h"
#include "industrial/servicos_industrial.h"
#include "operations/operations.h"
#include "resources/recursos.h"
#include "web/server_hooks.h"

namespace molvanta::host {

ServerAssembly::ServerAssembly() {
    auto& registry = DSServer1().registry();
    registry.registerClass(industrial::ServicosIndustrialGetClass());
    registry.registerClass(resources::RecursosGetClass());
    resources::TRecursos::RegisterDatabase();
    web::setServerHooks(operations::operatorsHooks());
    // Composing the catalogue throws on a duplicated statement name, which fails this constructor.
    db::useCatalogue(host::statementCatalogue());
}

ServerAssembly::~ServerAssembly() {
    db::useCatalogue({});
    web::setServerHooks({});
}

}  // namespace molvanta::host
