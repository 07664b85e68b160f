// Resolution of a purchase order's open monitoring request: what NicePlanet
// says about the request and its monitoring is written into the ERP.
#include "resources/recursos.h"

#include "common/text.h"
#include "niceplanet/niceplanet_api.h"
#include "resources/endpoint.h"
#include "resources/texto_envio.h"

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

// The answered request ("2"): what decides, written before the texts that
// come with it, so that a text the ERP refuses cannot take the verdict along.
constexpr db::Statement qAtualizaSolicitacaoRespondida{"qAtualizaSolicitacaoRespondida", "TRecursos.ResolveMonitoramento", R"SQL(UPDATE VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO OCM
SET OCM.SITUACAO_SOLICITACAO         = :SITUACAO_SOLICITACAO
,OCM.ID_SOLICITACAO               = :ID_SOLICITACAO
,OCM.MENSAGEM                     = :MENSAGEM
,OCM.DATA_CONCLUSAO               = :DATA_CONCLUSAO
,OCM.ID_MONITORAMENTO             = :ID_MONITORAMENTO
,OCM.SITUACAO_MONITORAMENTO       = :SITUACAO_MONITORAMENTO
WHERE OCM.ID_ORDEM_COMPRA_MONITORAMENTO = :ID_ORDEM_COMPRA_MONITORAMENTO)SQL"};

// The monitoring's details and texts.
constexpr db::Statement qAtualizaResultadoMonitoramento{"qAtualizaResultadoMonitoramento", "TRecursos.ResolveMonitoramento", R"SQL(UPDATE VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO OCM
SET OCM.BIOMA                        = :BIOMA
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

// MENSAGEM is VARCHAR2(4000); the whole message stays in the log row.
constexpr std::size_t bytesMensagem = 4000;

db::NamedParams parametrosDaSolicitacao(const niceplanet::TMonitoramento& m, std::int64_t idOrdemCompraMonitoramento) {
    db::NamedParams parametros{{"SITUACAO_SOLICITACAO", m.status_solicitacao},
                               {"ID_SOLICITACAO", m.idSolicitacao},
                               {"MENSAGEM", cutToBytes(m.smessage, bytesMensagem)},
                               {"ID_ORDEM_COMPRA_MONITORAMENTO", idOrdemCompraMonitoramento}};
    if (!monitoramentoLido(m)) return parametros;
    const db::NamedParams decisao{{"DATA_CONCLUSAO", dataOuNula(m.data_conclusao)},
                                  {"ID_MONITORAMENTO", m.monitoramento},
                                  {"SITUACAO_MONITORAMENTO", m.status_monitoramento}};
    parametros.insert(parametros.end(), decisao.begin(), decisao.end());
    return parametros;
}

// A text of the monitoring and the size of its column (VARCHAR2, bytes).
struct TextoDoMonitoramento {
    const char* parametro;
    std::string niceplanet::TMonitoramento::*campo;
    std::size_t bytes;
};

constexpr TextoDoMonitoramento textosDoMonitoramento[] = {
    {"BIOMA", &niceplanet::TMonitoramento::bioma, 200},
    {"LATITUDE", &niceplanet::TMonitoramento::latitude, 50},
    {"LONGITUDE", &niceplanet::TMonitoramento::longitude, 50},
    {"COORDENADAS_ALTERADAS", &niceplanet::TMonitoramento::coordenadas_alteradas, 10},
    {"PARECER", &niceplanet::TMonitoramento::parecer, 4000},
    {"TIPO_MONITORAMENTO", &niceplanet::TMonitoramento::tipo_monitoramento, 100},
    {"ANOTACOES", &niceplanet::TMonitoramento::anotacoes, 4000},
    {"STATUS", &niceplanet::TMonitoramento::status, 100},
    {"LATITUDE_DECIMAL", &niceplanet::TMonitoramento::latitudeDecimal, 50},
    {"LONGITUDE_DECIMAL", &niceplanet::TMonitoramento::longitudeDecimal, 50},
    {"ID_SMBA", &niceplanet::TMonitoramento::id_smba, 100},
    {"COMERCIALIZACAO", &niceplanet::TMonitoramento::nao_teve_comercializacao, 10},
    {"USUARIO_ALTERACAO_PERTIDA", &niceplanet::TMonitoramento::user_alteracao_partida, 200},
    {"BLOCKCHAINHASH", &niceplanet::TMonitoramento::blockChainHash, 500},
    {"ANALISE_CARTOGRAFICA_COMPL", &niceplanet::TMonitoramento::analise_cartografica_complemento, 4000},
    {"ANALISE_CARTOGRAFICA_PARECER", &niceplanet::TMonitoramento::analise_cartografica_parecer, 4000},
    {"LINK_PDF_RESULTADO", &niceplanet::TMonitoramento::pdf, 1000},
};

// Texts cut to their columns: the whole answer stays in the log row.
db::NamedParams parametrosDoResultado(const niceplanet::TMonitoramento& m, std::int64_t idOrdemCompraMonitoramento) {
    db::NamedParams parametros{{"DATA_MONITORAMENTO", m.data_monitoramento},
                               {"DATA_CADASTRO_PARTIDA", m.data_cadastro_partida},
                               {"ID_ORDEM_COMPRA_MONITORAMENTO", idOrdemCompraMonitoramento}};
    for (const auto& texto : textosDoMonitoramento)
        parametros.emplace_back(texto.parametro, cutToBytes(m.*texto.campo, texto.bytes));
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
    // A deciding value the ERP cannot hold: the request stays as it was,
    // open for a later call, and the caller learns why.
    if (monitoramento.valorNaoGravavel) return respostaComoObjeto(niceplanet::criarJsonError(monitoramento.smessage));
    if (monitoramento.idSolicitacao.empty()) return std::nullopt;
    // The number first: a request is never closed without it. A
    // consultation that brought no monitoring keeps the number stored before.
    if (!monitoramento.monitoramento.empty()) {
        executar(qAtualizaOrdemCompra, {{"NUMERO_MONITORAMENTO_TAC", monitoramento.monitoramento},
                                        {"ID_ORDEM_COMPRA_GADO", OrdemCompraGadoID}});
    }
    const bool lido = monitoramentoLido(monitoramento);
    executar(lido ? qAtualizaSolicitacaoRespondida : qAtualizaSolicitacao,
             parametrosDaSolicitacao(monitoramento, idOrdemCompraMonitoramento));
    if (lido) executar(qAtualizaResultadoMonitoramento, parametrosDoResultado(monitoramento, idOrdemCompraMonitoramento));
    return std::nullopt;
}

}  // namespace molvanta::resources
