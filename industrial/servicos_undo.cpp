// The undo operations: for every document a forward operation sends, only
// its header goes out again, with the verb the caller names, and is logged
// under the forward operation's resource with an empty identifier.
#include "industrial/servicos_industrial.h"
#include "industrial/resource_names.h"

namespace molvanta::industrial {

// An undo runs the forward operation's main statement through the same enviarDocumentos path.
// Because no partes is given, each row contributes only its header pairs, sent with the caller's
// verb.
rest::MethodResult TServicosIndustrial::desfazer(const DocumentOperation& cabecalhos,
                                                 const db::NamedParams& parametros, const std::string& operacao) {
    // Closing before rebinding makes the new parameters take effect even when the forward
    // operation left the statement open.
    cabecalhos.principal.close();
    // The parameters are bound as given, so ids here go in as raw doubles rather than through
    // numeroParametro.
    for (const auto& [nome, valor] : parametros) cabecalhos.principal.setParam(nome, valor);
    return enviarDocumentos(cabecalhos, operacao).resultado;
}

rest::MethodResult TServicosIndustrial::DesfazerRecebimentoAnimais(double idRecebimentoGado, std::string operacao) {
    // The header range 1-11 and the service repeat those of RecebimentoAnimais, so the undone
    // header has the same pairs as the one that was sent.
    return desfazer({.principal = qNotaProdutor,
                     .cabecalhoInicio = 1,
                     .cabecalhoFim = 11,
                     .servico = TSProtheus::SS_MATA140,
                     .recurso = recurso::RecebimentoAnimais},
                    {{"ID_RECEBIMENTO_GADO", idRecebimentoGado}}, operacao);
}

rest::MethodResult TServicosIndustrial::DesfazerRecepcaoProduto(double idRecepcaoProduto, std::string operacao) {
    return desfazer({.principal = qRecepcaoProduto,
                     .cabecalhoInicio = 1,
                     .cabecalhoFim = 11,
                     .servico = TSProtheus::SS_MATA140,
                     .recurso = recurso::RecepcaoProduto},
                    {{"ID_RECEPCAO_PRODUTO", idRecepcaoProduto}}, operacao);
}

rest::MethodResult TServicosIndustrial::DesfazerDevolucaoFisica(double idDevolucaoFisica, std::string operacao) {
    return desfazer({.principal = qDevolucaoFisica,
                     .cabecalhoInicio = 1,
                     .cabecalhoFim = 11,
                     .servico = TSProtheus::SS_MATA140,
                     .recurso = recurso::DevolucaoFisica},
                    {{"ID_LOTE_DEVOLUCAO", idDevolucaoFisica}}, operacao);
}

// A return note goes to SS_MATA460 in the "_1" header, every other note to
// SS_MATA140, as the settlement itself.
rest::MethodResult TServicosIndustrial::DesfazerAcertoPecuarista(double idAcerto, std::string operacao) {
    // Without a fixed range or service, layoutDaLinha picks them per note as in the forward
    // settlement. Only that layout's header goes out, without SD1 or SC6 items.
    return desfazer({.principal = qNotaAcerto,
                     .recurso = recurso::AcertoPecuarista,
                     .layoutDaLinha = [this] { return layoutNotaAcerto(qNotaAcerto); }},
                    {{"ID_ACERTO", idAcerto}}, operacao);
}

rest::MethodResult TServicosIndustrial::DesfazerAbate(double idTabelaPCP, std::string operacao) {
    // Columns 2-6 match Abate. Notes and "Produtos" are not sent again.
    return desfazer({.principal = qAbate,
                     .cabecalhoInicio = 2,
                     .cabecalhoFim = 6,
                     .servico = TSProtheus::SS_ABATE,
                     .recurso = recurso::Abate},
                    {{"ID_TABELA_PCP", idTabelaPCP}}, operacao);
}

rest::MethodResult TServicosIndustrial::DesfazerQuarteio(double idTabelaPCP, std::string operacao) {
    // The default column range (0 to todasAsColunas) matches Quarteio's header, and servico
    // overrides the SS_MATA010 default.
    return desfazer({.principal = qQuarteio, .servico = TSProtheus::SS_QUARTEIO, .recurso = recurso::Quarteio},
                    {{"ID_TABELA_PCP", idTabelaPCP}}, operacao);
}

rest::MethodResult TServicosIndustrial::DesfazerDesossa(double idTabelaPCP, std::string operacao) {
    return desfazer({.principal = qDesossa, .servico = TSProtheus::SS_DESOSSA, .recurso = recurso::Desossa},
                    {{"ID_TABELA_PCP", idTabelaPCP}}, operacao);
}

rest::MethodResult TServicosIndustrial::DesfazerReprocesso(double idTabelaPCP, std::string operacao) {
    return desfazer({.principal = qReprocesso, .servico = TSProtheus::SS_RETRABALHO, .recurso = recurso::Reprocesso},
                    {{"ID_TABELA_PCP", idTabelaPCP}}, operacao);
}

// Unlike Reclassificacao, the log identifier stays empty.
rest::MethodResult TServicosIndustrial::DesfazerReclassificacao(double chave, std::string identificador,
                                                                std::string operacao) {
    // Both CHAVE and TIPO are rebound, so the same rows as the forward reclassification are
    // selected.
    return desfazer({.principal = qReclassificacao, .servico = TSProtheus::SS_MATA261, .recurso = recurso::Reclassificacao},
                    {{"CHAVE", chave}, {"TIPO", identificador}}, operacao);
}

rest::MethodResult TServicosIndustrial::DesfazerInventario(double idInventario, std::string operacao) {
    // Columns 1-5 match Inventario, so column 0 ("Filial") stays out of the undone header too.
    return desfazer({.principal = qInventario,
                     .cabecalhoInicio = 1,
                     .cabecalhoFim = 5,
                     .servico = TSProtheus::SS_MATA270,
                     .recurso = recurso::Inventario},
                    {{"ID_INVENTARIO", idInventario}}, operacao);
}

rest::MethodResult TServicosIndustrial::DesfazerRomaneioExpedicao(double idRomaneio, std::string operacao) {
    // Like the forward manifest, this uses all columns as the header, but without the "SC9" order
    // lines.
    return desfazer({.principal = qRomaneio, .servico = TSProtheus::SS_ROMANLIB, .recurso = recurso::RomaneioExpedicao},
                    {{"SEQUENCIAL_ROMANEIO", idRomaneio}}, operacao);
}

}  // namespace molvanta::industrial
