/*
 * Gathers the statements of TServicosIndustrial into one catalogue list: pointers to the constant
 * statements declared in the included statement headers, each listed once.
 */
#include "industrial/statement_list.h"

#include "industrial/integration_log.h"
#include "industrial/servicos_industrial.h"
#include "industrial/staged_rows_lock.h"
#include "industrial/statements_inventory.h"
#include "industrial/statements_master_data.h"
#include "industrial/statements_production.h"
#include "industrial/statements_receiving.h"
#include "industrial/statements_reprocessing.h"

namespace molvanta::industrial {

db::StatementList statements() {
    // Static storage, so the pointers the returned list refers to stay valid after the call
    // returns.
    static constexpr const db::Statement* list[] = {
        &qDadosAPISQL,
        &qInventarioSQL,
        &qRomaneioSQL,
        &qPedidoSQL,
        &qProdutoSQL,
        &qGrupoSQL,
        &qFamiliaSQL,
        &qAbateSQL,
        &qQuarteioSQL,
        &qDesossaSQL,
        &qAbateNotasSQL,
        &qAbateConsumoSQL,
        &qAbateApontamentoSQL,
        &qAbateSubprodutoSQL,
        &qAbateSubprodutoConsumoSQL,
        &qQuarteioOPAbateSQL,
        &qQuarteioConsumoSQL,
        &qQuarteioApontamentoSQL,
        &qDesossaNotasSQL,
        &qDesossaConsumoSQL,
        &qDesossaApontamentoSQL,
        &qDesossaApontamentoConsumoSQL,
        &qNotaProdutorSQL,
        &qItemNotaProdutorSQL,
        &qRecepcaoProdutoSQL,
        &qItemRecepcaoProdutoSQL,
        &qDevolucaoFisicaSQL,
        &qItemDevolucaoFisicaSQL,
        &qNotaAcertoSQL,
        &qItemNotaAcertoSQL,
        &qReprocessoSQL,
        &qReprocessoProdutoSQL,
        &qReprocessoConsumoSQL,
        &qReclassificacaoSQL,
        &qReclassificacaoProdutoSQL,
    };
    return list;
}

}  // namespace molvanta::industrial
