// Reprocessing orders and stock reclassifications.
#include "industrial/servicos_industrial.h"
#include "industrial/resource_names.h"

#include "industrial/integration_log.h"

namespace molvanta::industrial {

rest::MethodResult TServicosIndustrial::Reprocesso(double idTabelaPCP, std::string operacao) {
    qReprocesso.close();
    // Here the id is bound as the raw double, whereas the production operations pass it through
    // numeroParametro.
    qReprocesso.setParam("ID_TABELA_PCP", idTabelaPCP);
    const DocumentOperation documento{
        .principal = qReprocesso,
        .partes = [&](Json& d) { d["Produtos"] = produtosReprocesso(idTabelaPCP); },
        .servico = TSProtheus::SS_RETRABALHO,
        .recurso = recurso::Reprocesso,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

// Every produced product with the cuts it consumed ("Consumo" always present).
Json TServicosIndustrial::produtosReprocesso(double idTabelaPCP) {
    reopen(qReprocessoProduto, {{"ID_TABELA_PCP", idTabelaPCP}});
    // Each produced product sends columns 1-3. Its consumed cuts are read with the product's
    // SEQUENCIAL_PRODUTO and always set under "Consumo", even when empty.
    return rowsAsArray(qReprocessoProduto, 1, 3, regional_, [&](Json& produto) {
        reopen(qReprocessoConsumo,
               {{"ID_TABELA_PCP", idTabelaPCP},
                {"SEQUENCIAL_PRODUTO", qReprocessoProduto.fieldByName("SEQUENCIAL_PRODUTO").value()}});
        produto["Consumo"] = rowsAsArray(qReprocessoConsumo, 0, todasAsColunas, regional_);
    });
}

rest::MethodResult TServicosIndustrial::Reclassificacao(double chave, std::string identificador,
                                                        std::string operacao) {
    qReclassificacao.close();
    // Both CHAVE and TIPO are bound, and the same pair later keys the transformations.
    qReclassificacao.setParam("CHAVE", chave);
    qReclassificacao.setParam("TIPO", identificador);
    const DocumentOperation documento{
        .principal = qReclassificacao,
        .partes = [&](Json& d) { d["SD3"] = transformacoesReclassificacao(chave, identificador); },
        .servico = TSProtheus::SS_MATA261,
        .recurso = recurso::Reclassificacao,
        .identificador = reclassificacaoPrefix + identificador,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

// The same transformations go with every document of the call.
Json TServicosIndustrial::transformacoesReclassificacao(double chave, const std::string& tipo) {
    reopen(qReclassificacaoProduto, {{"CHAVE", chave}, {"TIPO", tipo}});
    return rowsAsArray(qReclassificacaoProduto, 0, todasAsColunas, regional_);
}

}  // namespace molvanta::industrial
