#include "niceplanet/statement_list.h"

namespace molvanta::niceplanet {

db::StatementList statements() {
    static const db::Statement* const list[] = {&hostById,      &hostSmgeo,         &buscaRecurso,
                                                &cpfPecuarista, &pecuaristaOffline, &propriedadeOffline};
    return list;
}

}  // namespace molvanta::niceplanet
