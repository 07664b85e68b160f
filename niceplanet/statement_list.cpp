/*
 * Gathers, once, the seven statements the NicePlanet client runs itself, insereLogStatement among
 * them, into a static array returned as the list.
 */
#include "niceplanet/statement_list.h"

#include "niceplanet/integration_log_module.h"

namespace molvanta::niceplanet {

db::StatementList statements() {
    static const db::Statement* const list[] = {&hostById,           &hostSmgeo,         &buscaRecurso,
                                                &cpfPecuarista,      &pecuaristaOffline, &propriedadeOffline,
                                                &insereLogStatement};
    return list;
}

}  // namespace molvanta::niceplanet
