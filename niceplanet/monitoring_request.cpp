// The socio-environmental monitoring of the property behind a cattle
// purchase order: filing the request, or reading its state and result.
#include "niceplanet/niceplanet_api.h"

#include "common/text.h"
#include "niceplanet/client_support.h"
#include "niceplanet/resource_names.h"
#include "niceplanet/message_box.h"

namespace molvanta::niceplanet {

using detail::Falha;
using detail::Json;
using detail::jsonText;

namespace {

// The message logged for a success and shown with exibirMensagem; both the filing and the query
// branch set it.
const char* const sucesso = "Operação realizada com sucesso!";

// Maps a request status code to its label; an unknown code keeps the current description, e.g. "7"
// leaves it as it was, empty on a new record.
std::string descricaoSolicitacao(const std::string& code, const std::string& current) {
    if (code == "0") return "Em Aberto";
    if (code == "1") return "Em Análise";
    if (code == "2") return "Respondida";
    if (code == "3") return "Dados Insuficientes";
    return current;
}

// Same mapping for the monitoring verdict code; codes other than "0" to "3" keep the current text.
std::string descricaoMonitoramento(const std::string& code, const std::string& current) {
    if (code == "0") return "Em Aberto";
    if (code == "1") return "Liberado";
    if (code == "2") return "Alerta";
    if (code == "3") return "Bloqueado";
    return current;
}

// A member read into a text field: missing gives "", see valueText.
std::string memberText(const Json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? std::string() : detail::valueText(*found);
}

// "data_solicitacao" / "data_conclusao": a "yyyy-mm-dd hh:nn:ss" string;
// blank or unreadable leaves the field as it was.
void readAnswerDate(const Json& object, const char* name, db::DateTime& field) {
    const auto found = object.find(name);
    // A present member that is not a string leaves the field untouched; a missing one becomes
    // blank text and so leaves it untouched as well.
    if (found != object.end() && !found->is_string()) return;
    // formataData turns "yyyy-mm-dd hh:nn:ss" into "dd/mm/yyyy hh:nn:ss" before the regional
    // parse.
    const std::string text = formataData(found == object.end() ? std::string() : found->get<std::string>());
    db::DateTime date;
    // Parsed into a local, so the field changes only when the text is non-blank and the parse
    // succeeds.
    if (!trimmed(text).empty() && detail::parseRegionalDate(text, date)) field = date;
}

// Unlike readAnswerDate, a missing or unreadable member gives the default "no date" value instead
// of keeping the old one.
db::DateTime memberDate(const Json& object, const char* name) {
    db::DateTime date;
    const auto found = object.find(name);
    if (found != object.end() && detail::valueToDate(*found, date)) return date;
    return {};
}

// The monitoring number goes to the purchase order's NUMBER column and to the
// request's ID_MONITORAMENTO; the verdict code to SITUACAO_MONITORAMENTO.
void readMonitoramento(const Json& m, TMonitoramento& into) {
    const std::string id = memberText(m, "id");
    const std::string situacao = memberText(m, "situacao");
    // The id must be numeric and fit 50 characters, the verdict 10; these checks run before any
    // field of the record is set.
    detail::exigirNumero(id, "VORTEQ_PEC.ORDEM_COMPRA_GADO.NUMERO_MONITORAMENTO_TAC");
    detail::exigirQueCaiba(id, "VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO.ID_MONITORAMENTO", 50);
    detail::exigirQueCaiba(situacao, "VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO.SITUACAO_MONITORAMENTO", 10);
    into.status_monitoramento = situacao;
    into.monitoramento = id;
    into.bioma = memberText(m, "biomas");
    into.latitude = memberText(m, "latitude");
    into.longitude = memberText(m, "longitude");
    into.coordenadas_alteradas = memberText(m, "coordenadas_alteradas");
    into.tipo_monitoramento = memberText(m, "tipo_monitoramento");
    into.data_monitoramento = memberDate(m, "data_monitoramento");
    into.analista = memberText(m, "analista");
    into.anotacoes = memberText(m, "anotacoes");
    into.status = memberText(m, "status");
    into.latitudeDecimal = memberText(m, "latitudeDecimal");
    into.longitudeDecimal = memberText(m, "longitudeDecimal");
    into.id_smba = memberText(m, "id_smba");
    into.nao_teve_comercializacao = memberText(m, "nao_teve_comercializacao");
    into.data_cadastro_partida = memberDate(m, "data_cadastro_partida");
    into.user_alteracao_partida = memberText(m, "user_alteracao_partida");
    into.blockChainHash = memberText(m, "blockChainHash");
    into.analise_cartografica_complemento = memberText(m, "analise_cartografica_complemento");
    into.analise_cartografica_parecer = memberText(m, "analise_cartografica_parecer");
    // Backslashes are stripped, e.g. "a\/b.pdf" becomes "a/b.pdf".
    into.pdf = ReplaceStr(memberText(m, "PDF"), "\\", "");
    into.parecer = memberText(m, "parecer");
    // Set last, from the verdict code just read; an unknown code keeps whatever description the
    // record had.
    into.status_monitoramento_descricao =
        descricaoMonitoramento(into.status_monitoramento, into.status_monitoramento_descricao);
}

}  // namespace

TMonitoramento tNicePlanetAPI::obterMonitoramento(const std::string& car, const std::string& unidade_origem,
                                                  const std::string& id_ordem_compra_gado,
                                                  const std::string& idSolicitacao, bool exibirMensagem,
                                                  const std::string& prioridade, const std::string& observacao,
                                                  const std::string& id_propriedade_rural) {
    // A non-empty idSolicitacao selects the query branch; an empty one files a new request, which
    // also decides below whether a failure marks the request "3".
    const bool consultando = !idSolicitacao.empty();
    const std::string identificador = "Ordem Compra Gado - " + id_ordem_compra_gado;
    // Checked outside the try, so anything it raises reaches the caller instead of becoming a
    // failed record.
    detail::exigirChaveRegistravel("idSolicitacao: " + idSolicitacao, identificador);
    TMonitoramento m;
    TResultado log;
    try {
        // A missing CAR becomes a failed outcome through the catch, not an exception to the
        // caller.
        if (car.empty()) throw Falha("Monitoramento Propriedade Rural - CAR não Informado");
        // A fresh token for this call, whose own log row has key "OC <order>", e.g. "OC 12".
        const TAutenticacao auth = autenticacao(id_ordem_compra_gado, "OC");
        // A refused authentication puts its masked request and its answer in this call's log
        // before failing.
        if (auth.token.empty()) {
            log.jsonEnvio = auth.jsonEnviado;
            log.jsonRetorno = auth.jsonRetorno;
            throw Falha(auth.smessage);
        }

        if (!consultando) {
            // Filing reads the property and its rancher from the ERP only; a missing property id
            // fails with the property's status text as the reason.
            const TPropriedade propriedade = listarPropriedadeOffline(id_ordem_compra_gado, id_propriedade_rural);
            if (propriedade.idPropriedade.empty()) throw Falha(propriedade.status);
            if (propriedade.pecuarista.idPecuarista.empty())
                throw Falha("Vínculo não localizado para a propriedade CAR " + car);
            // Selecting the resource also reloads FHost and FServicoHost, so it must come before
            // the exchange; an unconfigured resource throws into the catch.
            set_servico(recurso::solicitacao);
            log.jsonEnvio = jsonText(Json{{"pecuarista", propriedade.pecuarista.idPecuarista},
                                          {"propriedade", propriedade.idPropriedade},
                                          {"unidade_origem", unidade_origem},
                                          {"prioridade", prioridade},
                                          {"observacoes", observacao}});
            bool failed = false;
            // failed is set for a non-2xx status or a transport error; the answer is then the
            // failure object, whose message becomes the reason.
            log.jsonRetorno = comunicacaoJson(FServicoHost, log.jsonEnvio, auth.token, tMetodo::POST, &failed);
            const Json answer = detail::answerObject(log.jsonRetorno);
            // errorMember also catches a 2xx answer that reports an error in its body.
            if (failed || detail::errorMember(answer)) {
                m.smessage = detail::stringMember(answer, "message");
                throw Falha(m.smessage);
            }
            m.status_solicitacao = memberText(answer, "status_solicitacao");
            m.idSolicitacao = detail::insertIdMember(answer);
            readAnswerDate(answer, "data_solicitacao", m.data_solicitacao);
            readAnswerDate(answer, "data_conclusao", m.data_conclusao);
            m.status_servico = memberText(answer, "status");
        } else {
            // The request id becomes one path segment, appended to the endpoints of both lookups
            // below.
            const std::string segment = "/" + pathSegment(idSolicitacao);
            set_servico(recurso::solicitacaoConsulta);
            log.jsonEnvio = "idSolicitacao: " + idSolicitacao;
            log.jsonRetorno = comunicacaoJson(FServicoHost + segment, {}, auth.token, tMetodo::GET);
            // Only the first object of the answer array is read.
            const Json solicitacao = detail::firstObject(detail::answerArray(log.jsonRetorno));
            m.status_servico = detail::stringMember(solicitacao, "status");
            m.status_solicitacao = detail::stringMember(solicitacao, "status_solicitacao");
            // A status longer than 10 characters is refused before it could reach
            // SITUACAO_SOLICITACAO.
            detail::exigirQueCaiba(m.status_solicitacao, "VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO.SITUACAO_SOLICITACAO", 10);
            const auto parecer = solicitacao.find("parecer");
            m.parecer = parecer != solicitacao.end() && parecer->is_string() ? parecer->get<std::string>() : "";
            readAnswerDate(solicitacao, "data_conclusao", m.data_conclusao);
            m.idSolicitacao = idSolicitacao;
            // The request lookup gets its own log row here, because the monitoring lookup below
            // replaces FServicoIdRecurso and log.jsonRetorno.
            log.mensagemRetorno = sucesso;
            log.situacaoIntegracao = situacaoExecutada;
            if (FServicoIdRecurso != 0) criarLogIntegracao(FServicoIdRecurso, log.jsonEnvio, identificador, log);

            set_servico(recurso::monitoramento);
            log.jsonRetorno = comunicacaoJson(FServicoHost + segment, {}, auth.token, tMetodo::GET);
            const Json monitoramentos = detail::answerArray(log.jsonRetorno);
            // No monitoring yet: with status "3" and a parecer, that parecer is the reason,
            // otherwise a generic not-found failure; status_monitoramento stays "0" either way.
            if (monitoramentos.empty()) {
                m.status_monitoramento = "0";
                if (m.status_solicitacao == "3" && !m.parecer.empty()) throw Falha(m.parecer);
                throw Falha("Monitoramento não localizado!");
            }
            readMonitoramento(detail::firstObject(monitoramentos), m);
        }

        // An empty status counts as "0", so its description becomes "Em Aberto".
        if (m.status_solicitacao.empty()) m.status_solicitacao = "0";
        m.status_solicitacao_descricao = descricaoSolicitacao(m.status_solicitacao, m.status_solicitacao_descricao);
        log.mensagemRetorno = sucesso;
        log.situacaoIntegracao = situacaoExecutada;
        if (exibirMensagem) showMessage(MessageKind::Information, sucesso);
    } catch (const std::exception& e) {
        // Only an exception of type FalhaDoServico, or one derived from it, marks the record
        // unwritable; any other failure leaves the flag false.
        m.valorNaoGravavel = dynamic_cast<const detail::FalhaDoServico*>(&e) != nullptr;
        m.status_servico = e.what();
        m.smessage = e.what();
        m.status_monitoramento = "0";
        // A failed filing marks the request "3"; a failed query keeps the status already read from
        // the service.
        if (!consultando) m.status_solicitacao = "3";
        log.mensagemRetorno = e.what();
        log.situacaoIntegracao = "Falha";
        if (exibirMensagem) showMessage(MessageKind::Warning, e.what());
    }
    // The closing row's key is "idSolicitacao: <id>" once an id is known, else e.g. "OC 12" when
    // the filing failed before the service returned one.
    const std::string chave =
        m.idSolicitacao.empty() ? std::string(monitoringCode) + " " + id_ordem_compra_gado : "idSolicitacao: " + m.idSolicitacao;
    // Written after the try, so success and failure both leave a row under the resource selected
    // last; skipped while FServicoIdRecurso is still 0, as on a new client that failed before any
    // resource was chosen.
    if (FServicoIdRecurso != 0) criarLogIntegracao(FServicoIdRecurso, chave, identificador, log);
    return m;
}

}  // namespace molvanta::niceplanet
