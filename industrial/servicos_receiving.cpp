// Receiving, return and settlement documents: a header from the main row
// and an item array from a second statement run for that row.
#include "industrial/servicos_industrial.h"
#include "industrial/resource_names.h"

namespace molvanta::industrial {

namespace {

// A settlement's return notes ("D") go out in the sale layout.
bool notaDeDevolucao(const db::Query& qNotaAcerto) { return qNotaAcerto.fieldByName("TIPO_NOTA").asString() == "D"; }

}  // namespace

rest::MethodResult TServicosIndustrial::RecebimentoAnimais(double idRecebimentoGado, std::string operacao) {
    qNotaProdutor.close();
    // The statement is closed first so the new id takes effect; numeroParametro sends a whole id
    // as an integer.
    qNotaProdutor.setParam("ID_RECEBIMENTO_GADO", numeroParametro(idRecebimentoGado));
    // Header pairs come from columns 1 to 11. The item lookup reads its key by name from the same
    // row.
    const DocumentOperation documento{
        .principal = qNotaProdutor,
        .cabecalhoInicio = 1,
        .cabecalhoFim = 11,
        .partes =
            [this](Json& doc) {
                // Items are reopened for every main row, keyed by that note's id, so each document
                // carries only its own note's items.
                reopen(qItemNotaProdutor, {{"ID_NOTA_FISCAL_PRODUTOR",
                                            qNotaProdutor.fieldByName("ID_NOTA_FISCAL_PRODUTOR").value()}});
                // "SD1" is set for every note, including when its item list is empty.
                doc["SD1"] = rowsAsArray(qItemNotaProdutor, 0, todasAsColunas, regional_);
            },
        .servico = TSProtheus::SS_MATA140,
        .recurso = recurso::RecebimentoAnimais,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

rest::MethodResult TServicosIndustrial::RecepcaoProduto(double idRecepcaoProduto, std::string operacao) {
    qRecepcaoProduto.close();
    qRecepcaoProduto.setParam("ID_RECEPCAO_PRODUTO", numeroParametro(idRecepcaoProduto));
    const DocumentOperation documento{
        .principal = qRecepcaoProduto,
        .cabecalhoInicio = 1,
        .cabecalhoFim = 11,
        .partes =
            [this](Json& doc) {
                // Items are keyed by both IDDOCUMENTO and SEQUENCIAL_NOTA_ENTRADA of the current
                // row. A reception with several entry notes therefore gets each note's items in
                // its own document.
                reopen(qItemRecepcaoProduto,
                       {{"ID_RECEPCAO_PRODUTO", qRecepcaoProduto.fieldByName("IDDOCUMENTO").value()},
                        {"SEQUENCIAL_NOTA_ENTRADA", qRecepcaoProduto.fieldByName("SEQUENCIAL_NOTA_ENTRADA").value()}});
                doc["SD1"] = rowsAsArray(qItemRecepcaoProduto, 0, todasAsColunas, regional_);
            },
        .servico = TSProtheus::SS_MATA140,
        .recurso = recurso::RecepcaoProduto,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

rest::MethodResult TServicosIndustrial::DevolucaoFisica(double idDevolucaoFisica, std::string operacao) {
    qDevolucaoFisica.close();
    qDevolucaoFisica.setParam("ID_LOTE_DEVOLUCAO", numeroParametro(idDevolucaoFisica));
    const DocumentOperation documento{
        .principal = qDevolucaoFisica,
        .cabecalhoInicio = 1,
        .cabecalhoFim = 11,
        .partes =
            [this](Json& doc) {
                // This is the same two-key item lookup as the product reception, but bound to the
                // return batch parameter name.
                reopen(qItemDevolucaoFisica,
                       {{"ID_LOTE_DEVOLUCAO", qDevolucaoFisica.fieldByName("IDDOCUMENTO").value()},
                        {"SEQUENCIAL_NOTA_ENTRADA", qDevolucaoFisica.fieldByName("SEQUENCIAL_NOTA_ENTRADA").value()}});
                doc["SD1"] = rowsAsArray(qItemDevolucaoFisica, 0, todasAsColunas, regional_);
            },
        .servico = TSProtheus::SS_MATA140,
        .recurso = recurso::DevolucaoFisica,
    };
    return enviarDocumentos(documento, operacao).resultado;
}

DocumentLayout layoutNotaAcerto(const db::Query& qNotaAcerto) {
    // The test is an exact string comparison, so only a TIPO_NOTA of "D" picks the sale layout;
    // any other value, such as "d", takes the entry layout.
    if (notaDeDevolucao(qNotaAcerto)) return {13, 17, TSProtheus::SS_MATA460};
    return {2, 12, TSProtheus::SS_MATA140};
}

void TServicosIndustrial::itensNotaAcerto(Json& documento) {
    reopen(qItemNotaAcerto, {{"ID_NOTA_FISCAL", qNotaAcerto.fieldByName("ID_NOTA_FISCAL").value()}});
    // The item columns split on the same test as the header: return notes send columns 7-14 as
    // "SC6", other notes columns 0-6 as "SD1". Header and items therefore always agree in layout.
    if (notaDeDevolucao(qNotaAcerto)) documento["SC6"] = rowsAsArray(qItemNotaAcerto, 7, 14, regional_);
    else documento["SD1"] = rowsAsArray(qItemNotaAcerto, 0, 6, regional_);
}

rest::MethodResult TServicosIndustrial::AcertoPecuarista(double idAcerto, std::string operacao) {
    qNotaAcerto.close();
    qNotaAcerto.setParam("ID_ACERTO", numeroParametro(idAcerto));
    // No header range or service is given; layoutDaLinha replaces them on every row, so the
    // default fields are never used.
    const DocumentOperation documento{
        .principal = qNotaAcerto,
        .partes = [this](Json& doc) { itensNotaAcerto(doc); },
        .recurso = recurso::AcertoPecuarista,
        .layoutDaLinha = [this] { return layoutNotaAcerto(qNotaAcerto); },
    };
    return enviarDocumentos(documento, operacao).resultado;
}

}  // namespace molvanta::industrial
