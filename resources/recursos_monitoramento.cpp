// Resolution of a purchase order's open monitoring request: what NicePlanet
// says about the request and its monitoring is written into the ERP.
#include "resources/recursos.h"

#include "niceplanet/u_niceplanet_api.h"
#include "resources/endpoint.h"

namespace molvanta::resources {

// The open request (NicePlanet id set, no monitoring recorded) with the
// highest id comes first.
constexpr db::Statement qSolicitacaoAberta{"qSolicitacaoAberta", "TRecursos.ResolveMonitoramento", R"SQL(SELECT OC.ID_ORDEM_COMPRA_GADO,
P.NICEPLANET_CODIGO_UNIDADE,
M.ID_SOLICITACAO,
PR.NUMERO_CAR,
OC.PRIORIDADE_SOLICITACAO,
M.ID_ORDEM_COMPRA_MONITORAMENTO
FROM VORTEQ_PEC.ORDEM_COMPRA_GADO OC,
VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO M,
VORTEQ_PEC.PROPRIEDADE_RURAL PR,
VORTEQ_PEC.PARAMETRO_ORDEM_COMPRA_GADO P
WHERE P.CODIGO_EMPRESA = OC.CODIGO_EMPRESA
AND PR.ID_PROPRIEDADE_RURAL = OC.ID_PROPRIEDADE_RURAL
AND M.ID_SOLICITACAO IS NOT NULL
AND M.ID_MONITORAMENTO IS NULL
AND M.ID_ORDEM_COMPRA_GADO = OC.ID_ORDEM_COMPRA_GADO
AND OC.ID_ORDEM_COMPRA_GADO = :ID_ORDEM_COMPRA_GADO
ORDER BY M.ID_ORDEM_COMPRA_MONITORAMENTO DESC)SQL"};

// The request's state only: the monitoring was not read.
constexpr db::Statement qAtualizaSolicitacao{"qAtualizaSolicitacao", "TRecursos.ResolveMonitoramento", R"SQL(UPDATE VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO OCM
SET OCM.SITUACAO_SOLICITACAO         = :SITUACAO_SOLICITACAO
,OCM.ID_SOLICITACAO               = :ID_SOLICITACAO
,OCM.MENSAGEM                     = :MENSAGEM
WHERE OCM.ID_ORDEM_COMPRA_MONITORAMENTO = :ID_ORDEM_COMPRA_MONITORAMENTO)SQL"};

// The answered request ("2") with its monitoring.
constexpr db::Statement qAtualizaSolicitacaoRespondida{"qAtualizaSolicitacaoRespondida", "TRecursos.ResolveMonitoramento", R"SQL(UPDATE VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO OCM
SET OCM.SITUACAO_SOLICITACAO         = :SITUACAO_SOLICITACAO
,OCM.ID_SOLICITACAO               = :ID_SOLICITACAO
,OCM.MENSAGEM                     = :MENSAGEM
,OCM.DATA_CONCLUSAO               = :DATA_CONCLUSAO
,OCM.ID_MONITORAMENTO             = :ID_MONITORAMENTO
,OCM.SITUACAO_MONITORAMENTO       = :SITUACAO_MONITORAMENTO
,OCM.BIOMA                        = :BIOMA
,OCM.LATITUDE                     = :LATITUDE
,OCM.LONGITUDE                    = :LONGITUDE
,OCM.COORDENADAS_ALTERADAS        = :COORDENADAS_ALTERADAS
,OCM.PARECER                      = :PARECER
,OCM.TIPO_MONITORAMENTO           = :TIPO_MONITORAMENTO
,OCM.DATA_MONITORAMENTO           = :DATA_MONITORAMENTO
,OCM.ANOTACOES                    = :ANOTACOES
,OCM.STATUS                       = :STATUS
,OCM.LATITUDE_DECIMAL             = :LATITUDE_DECIMAL
,OCM.LONGITUDE_DECIMAL            = :LONGITUDE_DECIMAL
,OCM.ID_SMBA                      = :ID_SMBA
,OCM.COMERCIALIZACAO              = :COMERCIALIZACAO
,OCM.DATA_CADASTRO_PARTIDA        = :DATA_CADASTRO_PARTIDA
,OCM.USUARIO_ALTERACAO_PERTIDA    = :USUARIO_ALTERACAO_PERTIDA
,OCM.BLOCKCHAINHASH               = :BLOCKCHAINHASH
,OCM.ANALISE_CARTOGRAFICA_COMPL   = :ANALISE_CARTOGRAFICA_COMPL
,OCM.ANALISE_CARTOGRAFICA_PARECER = :ANALISE_CARTOGRAFICA_PARECER
,OCM.LINK_PDF_RESULTADO           = :LINK_PDF_RESULTADO
WHERE OCM.ID_ORDEM_COMPRA_MONITORAMENTO = :ID_ORDEM_COMPRA_MONITORAMENTO)SQL"};

constexpr db::Statement qAtualizaOrdemCompra{"qAtualizaOrdemCompra", "TRecursos.ResolveMonitoramento", R"SQL(UPDATE VORTEQ_PEC.ORDEM_COMPRA_GADO OC SET OC.NUMERO_MONITORAMENTO_TAC = :NUMERO_MONITORAMENTO_TAC WHERE OC.ID_ORDEM_COMPRA_GADO = :ID_ORDEM_COMPRA_GADO)SQL"};

namespace {

// A date the client did not fill (the zero date-time) is stored as no date.
db::Value dataOuNula(const db::DateTime& data) {
    return data == db::DateTime{} ? db::Value{} : db::Value{data};
}

// The monitoring was read: the consultation succeeded, so smessage stayed
// empty, and the request is answered.
bool monitoramentoLido(const niceplanet::TMonitoramento& m) {
    return m.status_solicitacao == "2" && m.smessage.empty();
}

db::NamedParams parametrosDaSolicitacao(const niceplanet::TMonitoramento& m, std::int64_t idOrdemCompraMonitoramento) {
    db::NamedParams parametros{{"SITUACAO_SOLICITACAO", m.status_solicitacao},
                               {"ID_SOLICITACAO", m.idSolicitacao},
                               {"MENSAGEM", m.smessage},
                               {"ID_ORDEM_COMPRA_MONITORAMENTO", idOrdemCompraMonitoramento}};
    if (!monitoramentoLido(m)) return parametros;
    const db::NamedParams monitoramento{
        {"DATA_CONCLUSAO", dataOuNula(m.data_conclusao)},
        {"ID_MONITORAMENTO", m.monitoramento},
        {"SITUACAO_MONITORAMENTO", m.status_monitoramento},
        {"BIOMA", m.bioma},
        {"LATITUDE", m.latitude},
        {"LONGITUDE", m.longitude},
        {"COORDENADAS_ALTERADAS", m.coordenadas_alteradas},
        {"PARECER", m.parecer},
        {"TIPO_MONITORAMENTO", m.tipo_monitoramento},
        {"DATA_MONITORAMENTO", m.data_monitoramento},
        {"ANOTACOES", m.anotacoes},
        {"STATUS", m.status},
        {"LATITUDE_DECIMAL", m.latitudeDecimal},
        {"LONGITUDE_DECIMAL", m.longitudeDecimal},
        {"ID_SMBA", m.id_smba},
        {"COMERCIALIZACAO", m.nao_teve_comercializacao},
        {"DATA_CADASTRO_PARTIDA", m.data_cadastro_partida},
        {"USUARIO_ALTERACAO_PERTIDA", m.user_alteracao_partida},
        {"BLOCKCHAINHASH", m.blockChainHash},
        {"ANALISE_CARTOGRAFICA_COMPL", m.analise_cartografica_complemento},
        {"ANALISE_CARTOGRAFICA_PARECER", m.analise_cartografica_parecer},
        {"LINK_PDF_RESULTADO", m.pdf}};
    parametros.insert(parametros.end(), monitoramento.begin(), monitoramento.end());
    return parametros;
}

}  // namespace

rest::MethodResult TRecursos::ResolveMonitoramento(std::string OrdemCompraGadoID) {
    niceplanet::tNicePlanetAPI cliente(getDataBase());
    niceplanet::TMonitoramento monitoramento;
    std::int64_t idOrdemCompraMonitoramento = 0;
    {
        db::Query solicitacao(FDConnection, qSolicitacaoAberta);
        solicitacao.setParam("ID_ORDEM_COMPRA_GADO", OrdemCompraGadoID);
        solicitacao.open();
        if (solicitacao.isEmpty()) return std::nullopt;
        idOrdemCompraMonitoramento = solicitacao.fieldByName("ID_ORDEM_COMPRA_MONITORAMENTO").asInteger();
        monitoramento = cliente.obterMonitoramento(
            solicitacao.fieldByName("NUMERO_CAR").asString(),
            solicitacao.fieldByName("NICEPLANET_CODIGO_UNIDADE").asString(),
            solicitacao.fieldByName("ID_ORDEM_COMPRA_GADO").asString(),
            solicitacao.fieldByName("ID_SOLICITACAO").asString(), false,
            solicitacao.fieldByName("PRIORIDADE_SOLICITACAO").asString(), " ", "0");
    }
    if (monitoramento.idSolicitacao.empty()) return std::nullopt;

    const auto& atualizacao = monitoramentoLido(monitoramento) ? qAtualizaSolicitacaoRespondida : qAtualizaSolicitacao;
    executar(atualizacao, parametrosDaSolicitacao(monitoramento, idOrdemCompraMonitoramento));
    // A consultation that brought no monitoring keeps the number stored before.
    if (!monitoramento.monitoramento.empty()) {
        executar(qAtualizaOrdemCompra, {{"NUMERO_MONITORAMENTO_TAC", monitoramento.monitoramento},
                                        {"ID_ORDEM_COMPRA_GADO", OrdemCompraGadoID}});
    }
    return std::nullopt;
}

}  // namespace molvanta::resources
