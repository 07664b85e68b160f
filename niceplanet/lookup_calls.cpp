// Identifiers of the rancher and the property of a cattle purchase order:
// asked of the service (online) or read from the ERP (offline).
#include "niceplanet/niceplanet_api.h"

#include "common/text.h"
#include "niceplanet/client_support.h"
#include "niceplanet/resource_names.h"
#include "niceplanet/statement_list.h"

namespace molvanta::niceplanet {

using detail::Falha;
using detail::Json;
using detail::jsonText;

// Takes the rancher's own cpf_cnpj when set, else the entity's. A stored value longer than 14
// characters is formatted as a CNPJ, otherwise as a CPF, with both the order id and the CAR number
// as filters.
constexpr db::Statement cpfPecuarista{"qCpfPecuarista", "tNicePlanetAPI.listarPropriedade", R"SQL(Select case when length(nvl(pe.cpf_cnpj,e.cpf_cnpj)) > 14 then vorteq.formata_cnpj(vorteq.so_numero(nvl(pe.cpf_cnpj,e.cpf_cnpj)))
else vorteq.formata_cpf(vorteq.so_numero(nvl(pe.cpf_cnpj,e.cpf_cnpj))) end cpf
from vorteq_pec.ordem_compra_gado o,
vorteq_ven.entidade e ,
vorteq_pec.propriedade_rural p ,
vorteq_pec.pecuarista pe
where e.id_entidade = p.id_entidade
and o.id_entidade_proprietario = e.id_entidade
and pe.id_entidade = p.id_entidade
and p.numero_car  = :numero_car
and o.id_ordem_compra_gado = :id_ordem_compra_gado)SQL"};

// UNION ALL of two branches: the rancher who owns the order, and the rancher of the given
// property. Only rows with an integration id count, and callers read only the first row returned.
constexpr db::Statement pecuaristaOffline{"qPecuaristaOffline", "tNicePlanetAPI.listarPecuaristaOffline", R"SQL(SELECT P.ID_INTEGRACAO
FROM VORTEQ_PEC.ORDEM_COMPRA_GADO OC,
VORTEQ_PEC.PECUARISTA P
WHERE P.ID_INTEGRACAO IS NOT NULL
AND P.ID_ENTIDADE = OC.ID_ENTIDADE_PROPRIETARIO
AND OC.ID_ORDEM_COMPRA_GADO = :ID_ORDEM_COMPRA_GADO
UNION ALL
SELECT P.ID_INTEGRACAO
FROM VORTEQ_PEC.PROPRIEDADE_RURAL PR,
VORTEQ_PEC.PECUARISTA P
WHERE P.ID_INTEGRACAO IS NOT NULL
AND P.ID_ENTIDADE = PR.ID_ENTIDADE
AND PR.ID_PROPRIEDADE_RURAL = :ID_PROPRIEDADE_RURAL)SQL"};

// Same two-branch shape for the property. CODIGO_FAZENDA_INTEGRACAO comes back under the name
// ID_INTEGRACAO, so readers ask for that name.
constexpr db::Statement propriedadeOffline{"qPropriedadeOffline", "tNicePlanetAPI.listarPropriedadeOffline", R"SQL(SELECT PR.CODIGO_FAZENDA_INTEGRACAO ID_INTEGRACAO,
PR.ID_INTEGRACAO_VINCULO
FROM VORTEQ_PEC.ORDEM_COMPRA_GADO OC,
VORTEQ_PEC.PROPRIEDADE_RURAL PR
WHERE PR.CODIGO_FAZENDA_INTEGRACAO IS NOT NULL
AND PR.ID_PROPRIEDADE_RURAL = OC.ID_PROPRIEDADE_RURAL
AND OC.ID_ORDEM_COMPRA_GADO = :ID_ORDEM_COMPRA_GADO
UNION ALL
SELECT PR.CODIGO_FAZENDA_INTEGRACAO ID_INTEGRACAO,
PR.ID_INTEGRACAO_VINCULO
FROM VORTEQ_PEC.PROPRIEDADE_RURAL PR
WHERE PR.CODIGO_FAZENDA_INTEGRACAO IS NOT NULL
AND PR.ID_PROPRIEDADE_RURAL = :ID_PROPRIEDADE_RURAL)SQL"};

namespace {

// The log key is the monitoring code, a space and the order id. Both it and the identifier are
// checked against the 500-byte limit before each online call.
std::string chaveOC(const std::string& id_ordem_compra_gado) { return std::string(monitoringCode) + " " + id_ordem_compra_gado; }
std::string identificadorOC(const std::string& id_ordem_compra_gado) {
    return "Ordem Compra Gado - " + id_ordem_compra_gado;
}

void bindOrderAndProperty(db::Query& query, const std::string& id_ordem_compra_gado,
                          const std::string& id_propriedade_rural) {
    // Both ids go through realNumber, so an empty or non-numeric id throws invalid_argument before
    // the query runs; "12,0" is bound as 12.
    query.setParam("ID_PROPRIEDADE_RURAL", detail::realNumber(id_propriedade_rural));
    query.setParam("ID_ORDEM_COMPRA_GADO", detail::realNumber(id_ordem_compra_gado));
}

}  // namespace

TPecuarista tNicePlanetAPI::listarPecuarista(const std::string& cpf, const std::string& id_ordem_compra_gado) {
    // This check runs before the CPF test, so an over-long order id is refused even when nothing
    // would be sent.
    detail::exigirChaveRegistravel(chaveOC(id_ordem_compra_gado), identificadorOC(id_ordem_compra_gado));
    TPecuarista result;
    // With no CPF, only a status comes back: no authentication, no call and no log row.
    if (cpf.empty()) {
        result.status = "CPF não Informado";
        return result;
    }
    // An empty token means authentication failed; its message becomes the status, and this method
    // writes no log row.
    const TAutenticacao auth = autenticacao(id_ordem_compra_gado, "OC");
    if (auth.token.empty()) {
        result.status = auth.smessage;
        return result;
    }
    set_servico(recurso::pecuarista);
    TResultado log;
    log.jsonEnvio = jsonText(Json{{"cpf", cpf}});
    log.jsonRetorno = comunicacaoJson(FServicoHost, log.jsonEnvio, auth.token, tMetodo::POST);
    // A reply reading "false" in any letter case is taken as not found and logged as a failure
    // with a fixed message.
    if (toUpperAscii(log.jsonRetorno) != "FALSE") {
        const Json answer = detail::parseAnswer(log.jsonRetorno);
        // An object answer is a refusal, and its "message" goes into the status. Otherwise the
        // answer must be a list, whose first element supplies the id and the status.
        if (answer.is_object()) {  // a refusal
            result.status = "Listar Pecuarista - " + detail::stringMember(answer, "message") + " - CPF: " + cpf;
            log.situacaoIntegracao = "Falha na Execução";
        } else {
            // Parses the text again. A non-list or empty answer raises Falha, and the log below is
            // never written.
            const Json first = detail::firstObject(detail::answerArray(log.jsonRetorno));
            result.idPecuarista = detail::stringMember(first, "id");
            result.status = detail::stringMember(first, "status");
            log.situacaoIntegracao = situacaoExecutada;
        }
    } else {
        log.situacaoIntegracao = "Falha na Execução";
        log.mensagemRetorno = "Pecuarista não localizado!";
    }
    // Written for the refusal, the match and the "false" reply alike; any exception thrown above
    // leaves no log row.
    criarLogIntegracao(FServicoIdRecurso, chaveOC(id_ordem_compra_gado), identificadorOC(id_ordem_compra_gado), log);
    return result;
}

TPropriedade tNicePlanetAPI::listarPropriedade(const std::string& car, const std::string& id_ordem_compra_gado,
                                               const std::string& tokenMonitoramento) {
    detail::exigirChaveRegistravel(chaveOC(id_ordem_compra_gado), identificadorOC(id_ordem_compra_gado));
    TPropriedade result;
    // A monitoring token from the caller skips authentication. Either way, the token is reused
    // below for the link lookup.
    std::string token = tokenMonitoramento;
    if (token.empty()) {
        const TAutenticacao auth = autenticacao(id_ordem_compra_gado, "OC");
        token = auth.token;
        if (token.empty()) {
            result.status = auth.smessage;
            return result;
        }
    }
    set_servico(recurso::propriedade);
    TResultado log;
    log.jsonEnvio = jsonText(Json{{"car", car}});
    log.jsonRetorno = comunicacaoJson(FServicoHost, log.jsonEnvio, token, tMetodo::POST);
    // Unlike in listarPecuarista, a "false" reply throws here, and no log row is written.
    if (toUpperAscii(log.jsonRetorno) == "FALSE")
        throw Falha("Propriedade não encontrada para o car " + car + "! Por forvor verifique");
    const Json first = detail::firstObject(detail::answerArray(log.jsonRetorno));
    result.idPropriedade = detail::stringMember(first, "id");
    result.status = detail::stringMember(first, "status");
    log.situacaoIntegracao = situacaoExecutada;
    // Logged before the rancher lookup, which writes its own rows under the same key.
    criarLogIntegracao(FServicoIdRecurso, chaveOC(id_ordem_compra_gado), identificadorOC(id_ordem_compra_gado), log);

    // The CPF comes from the ERP. When the query finds none, listarPecuarista returns "CPF não
    // Informado" without calling the service, and the link search below takes over.
    result.pecuarista = listarPecuarista(cpfDoPecuarista(car, id_ordem_compra_gado), id_ordem_compra_gado);
    // Also reached when the service refused the CPF, since a refusal leaves idPecuarista empty.
    if (result.pecuarista.idPecuarista.empty()) vincularPecuarista(result, token, id_ordem_compra_gado);
    return result;
}

// The rancher's own CPF/CNPJ, else his entity's, formatted for display.
std::string tNicePlanetAPI::cpfDoPecuarista(const std::string& car, const std::string& id_ordem_compra_gado) {
    db::Query query(*FDataBase, cpfPecuarista);
    query.setParam("id_ordem_compra_gado", detail::realNumber(id_ordem_compra_gado));
    query.setParam("numero_car", car);
    query.open();
    // No row yields "", which listarPecuarista reports as CPF not informed.
    return query.isEmpty() ? std::string() : query.fieldByName("cpf").asString();
}

// The rancher of the property's first link at the service.
void tNicePlanetAPI::vincularPecuarista(TPropriedade& propriedade, const std::string& token,
                                        const std::string& id_ordem_compra_gado) {
    set_servico(recurso::vinculos);
    // set_servico sets FServicoHost for the links resource, and the property id is then added as
    // the last path segment.
    FServicoHost += "/" + pathSegment(propriedade.idPropriedade);
    TResultado log;
    // A GET carries no body, so the log records the appended path instead.
    log.jsonEnvio = "/" + propriedade.idPropriedade;
    log.jsonRetorno = comunicacaoJson(FServicoHost, {}, token, tMetodo::GET);
    // Any non-empty reply must be a JSON list, or answerArray throws before the log row is
    // written.
    if (!log.jsonRetorno.empty()) {
        for (const Json& link : detail::answerArray(log.jsonRetorno)) {
            // The first object link whose "propriedade" equals this property wins. If none match,
            // the rancher id stays empty, yet the exchange is still logged as executed.
            if (link.is_object() && detail::stringMember(link, "propriedade") == propriedade.idPropriedade) {
                propriedade.pecuarista.idPecuarista = detail::stringMember(link, "pecuarista");
                break;
            }
        }
        log.situacaoIntegracao = situacaoExecutada;
    } else {
        log.situacaoIntegracao = "Falha na Execução";
    }
    criarLogIntegracao(FServicoIdRecurso, chaveOC(id_ordem_compra_gado), identificadorOC(id_ordem_compra_gado), log);
}

TPecuarista tNicePlanetAPI::listarPecuaristaOffline(const std::string& id_ordem_compra_gado,
                                                    const std::string& id_propriedade_rural) {
    TPecuarista result;
    db::Query query(*FDataBase, pecuaristaOffline);
    bindOrderAndProperty(query, id_ordem_compra_gado, id_propriedade_rural);
    query.open();
    // Offline lookups make no service call and write no log row; only the first row is read.
    if (query.isEmpty()) {
        result.status = "Pecuarista não encontrado para este domínio!";
    } else {
        result.idPecuarista = query.fieldByName("ID_INTEGRACAO").asString();
    }
    return result;
}

TPropriedade tNicePlanetAPI::listarPropriedadeOffline(const std::string& id_ordem_compra_gado,
                                                      const std::string& id_propriedade_rural) {
    TPropriedade result;
    db::Query query(*FDataBase, propriedadeOffline);
    bindOrderAndProperty(query, id_ordem_compra_gado, id_propriedade_rural);
    query.open();
    if (query.isEmpty()) {
        result.status = "Propriedade Rural não encontrado para este domínio!";
    } else {
        // Reads the property's CODIGO_FAZENDA_INTEGRACAO through the ID_INTEGRACAO alias.
        result.idPropriedade = query.fieldByName("ID_INTEGRACAO").asString();
    }
    result.idVinculo = query.fieldByName("ID_INTEGRACAO_VINCULO").asString();  // past the end: NULL
    // Uses the same two ids, so a rancher can still be found when the property was not.
    result.pecuarista = listarPecuaristaOffline(id_ordem_compra_gado, id_propriedade_rural);
    return result;
}

}  // namespace molvanta::niceplanet
