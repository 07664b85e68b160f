/*
 * Gathers the exchange module's catalogued statements into one list: the integration log and
 * resource statements, staging deletes, the server's ledger table and the bloqueio request and
 * release pair.
 */
#include "exchange/statement_list.h"

#include "exchange/integration_log.h"
#include "exchange/ledger.h"

namespace molvanta::exchange {

db::StatementList statements() {
    static constexpr const db::Statement* list[] = {
        &qIntegracaoRecursoSQL, &qIntegracaoLogSQL,  &resolvePendingLogSQL, &insertLogSQL,
        &updateResourceSQL,     &deleteStagingProdutoSQL, &deleteStagingGrupoSQL, &logSequenceSQL,
        &ledgerFindSQL,      &ledgerInsertSQL,      &ledgerStateSQL,
        &ledgerDeleteSQL,       &ledgerHeartbeatSQL, &ledgerExpireSQL,      &ledgerOpenSQL,
        &pedirBloqueioSQL,      &liberarBloqueioSQL,
    };
    // The array is static, so the pointers the returned list refers to stay valid after the call.
    return list;
}

}  // namespace molvanta::exchange
