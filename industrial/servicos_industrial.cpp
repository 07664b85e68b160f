/*
 * Implements the REST class that sends staged industrial documents to the remote ERP service and
 * logs each exchange. A public method sets a query's parameters and hands it to enviarDocumentos.
 * That method locks the staged rows, builds one JSON document per row, and replays answers the
 * exchange book already holds. It sends the remaining rows and records each outcome through the
 * book or straight into the log. requestServiceProtheusIndy leaves ultimoEnvio_ telling how far
 * the last request got, and enviarDocumentos reads it right after each call.
 */
#include "industrial/servicos_industrial.h"

#include "industrial/resource_names.h"

#include "common/text.h"
#include "db/session_conventions.h"
#include "industrial/integration_log.h"
#include "industrial/method_catalogue.h"
#include "industrial/staged_rows_lock.h"
#include "industrial/statements_master_data.h"

#include <cmath>
#include <stdexcept>
#include <string_view>

namespace molvanta::industrial {

namespace {

constexpr const char* acceptHeader = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
// Answer text logged when a call finds no staged row.
constexpr const char* semRegistroTemporario = "Log Finalizado.Registro temporário não localizado";

// GET and PATCH, which retornaMetodo gives for "G" and any unknown letter, never reach the
// network.
bool sendsRequest(TMetodo metodo) {
    return metodo == TMetodo::POST || metodo == TMetodo::PUT || metodo == TMetodo::DELETE;
}

// Same 2xx range that classificarStatus treats as OK; it decides whether a log row counts as
// concluded.
bool concluida(int statusCode) { return statusCode >= 200 && statusCode <= 299; }

}  // namespace

// Every locally built error carries errorCode "404", whatever the cause, transport failures and
// non-2xx answers included.
Json converterMensagemParaJSON(const std::string& mensagem) {
    Json object = Json::object();
    object["errorCode"] = "404";
    object["errorMessage"] = mensagem;
    return object;
}

// regional_ is set before the body runs, and the connection hooks are set before
// DataModuleCreate's first open, so session credentials and role apply to that first connection.
TServicosIndustrial::TServicosIndustrial() : regional_(RegionalSettings::fromConfig()) {
    ConnectionOracle.beforeConnect = [this](db::Connection& c) { ConnectionOracleBeforeConnect(c); };
    ConnectionOracle.afterConnect = [this](db::Connection& c) { ConnectionOracleAfterConnect(c); };
    qDadosAPI.setStatement(qDadosAPISQL);
    qProduto.setStatement(qProdutoSQL);
    qGrupo.setStatement(qGrupoSQL);
    qFamilia.setStatement(qFamiliaSQL);
    qIntegracaoRecurso.setStatement(qIntegracaoRecursoSQL);
    qIntegracaoLog.setStatement(qIntegracaoLogSQL);
    idHTTP1.setDefaultHeader("Accept", acceptHeader);
    DataModuleCreate();
}

void TServicosIndustrial::DataModuleCreate() {
    qDadosAPI.close();
    // This open is what connects, so it must follow the hook assignments in the constructor.
    qDadosAPI.open();  // connects as a side effect
}

void TServicosIndustrial::ConnectionOracleBeforeConnect(db::Connection& connection) {
    db::copySessionCredentials(connection);
}

void TServicosIndustrial::ConnectionOracleAfterConnect(db::Connection& connection) {
    db::enableErpRole(connection);
}

std::string TServicosIndustrial::requestServiceProtheusIndy(TMetodo metodo, TSProtheus servico, const Json& json,
                                                            int& statusCode) {
    // Reset first, so every early return reports NaoSaiu; only a received response or a failure
    // after connecting changes it.
    ultimoEnvio_ = Envio::NaoSaiu;
    qDadosAPI.first();
    // Without a URL, statusCode is left untouched, so the caller's starting value (semStatus in
    // enviarDocumentos) is what gets logged.
    if (qDadosAPI.eof() || qDadosAPI.fieldByName("url").isNull()) {
        return renderDocument(converterMensagemParaJSON("URL API não informado."));
    }
    const auto url = qDadosAPI.fieldByName("url").asString() + "/" + servicoName(servico);
    // The URL check comes first, so a GET with no URL still gets the missing-URL error rather than
    // an empty answer.
    if (!sendsRequest(metodo)) {
        statusCode = -1;  // nothing is sent for GET and PATCH
        return {};
    }
    try {
        const auto response = idHTTP1.request(metodoName(metodo), url, renderDocument(json),
                                              {{"Content-Type", "application/json; charset=utf-8"}});
        statusCode = response.status;
        ultimoEnvio_ = Envio::Respondido;
        const auto answer = utf8FromOutside(response.body);
        // A 2xx body is returned unchanged even if it is not JSON; respostaComoObjeto deals with
        // that case.
        if (response.status >= 200 && response.status <= 299) return answer;
        // An error status: the service's own error text when it says so.
        if (toUpperAscii(answer).find("ERRO") != std::string::npos) return answer;
        // Any other error body is wrapped as errorMessage, e.g. status 400 with body "bad field"
        // becomes {"errorCode":"404","errorMessage":"bad field"}.
        return renderDocument(converterMensagemParaJSON(answer));
    } catch (const net::TransportError& e) {
        // Once connected, the document may have reached the service.
        if (e.stage() == net::TransportError::Stage::Answer) ultimoEnvio_ = Envio::Incerto;
        // statusCode is set only after a response arrives, so a transport failure keeps the
        // caller's value.
        return renderDocument(converterMensagemParaJSON(e.what()));
    }
}

double TServicosIndustrial::sequence(const std::string& Nome_Sequence) {
    // The name is trimmed before lookup, and the integer id is widened to double, which stays
    // exact only up to 2^53.
    return static_cast<double>(exchange::nextLogId(ConnectionOracle, trimmed(Nome_Sequence)));
}

void TServicosIndustrial::excluirRegistroTemporario(const std::string& idDocumento, const std::string& operacao,
                                                    const std::string& recurso) {
    // Only Grupo, Familia and Produto have a staging delete; for any other resource the call does
    // nothing.
    const db::Statement* statement = stagingDeleteSQL(recurso);
    if (statement == nullptr) return;
    try {
        db::Query query(ConnectionOracle, *statement);
        query.setParam("ID_DOCUMENTO", idDocumento);
        query.setParam("OPERACAO", operacao);
        query.execute();
    } catch (const std::exception&) {
        // The row stays staged and goes out again with the next call.
    }
}

void TServicosIndustrial::gravaLogIntegracao(const exchange::Exchange& troca) {
    // Writes the log row with no ledger end, marked concluded only for a 2xx status.
    log_.record(troca, exchange::LedgerEnd::None, concluida(troca.status));
}

exchange::Recorder TServicosIndustrial::gravador() {
    // The connection the book passes in is not used here.
    return [this](db::Connection&, const exchange::Exchange& troca, exchange::LedgerEnd fim) {
        log_.record(troca, fim, concluida(troca.status));
    };
}

// Mirrors the two early returns of requestServiceProtheusIndy, so the book is consulted only when
// a request would really go out.
bool TServicosIndustrial::documentoSai(TMetodo metodo) {
    if (!sendsRequest(metodo)) return false;
    qDadosAPI.first();
    return !qDadosAPI.eof() && !qDadosAPI.fieldByName("url").isNull();
}

Json TServicosIndustrial::respostaComoObjeto(const std::string& resposta, TMetodo metodo, int statusCode) const {
    if (!sendsRequest(metodo)) {
        return converterMensagemParaJSON(std::string("Nenhum documento enviado: o método ") + metodoName(metodo) +
                                         " não é enviado ao Protheus.");
    }
    // Parsing without exceptions: bad text yields a discarded value, which is not an object, so it
    // falls through.
    const auto parsed = Json::parse(resposta, nullptr, false);
    if (parsed.is_object()) return parsed;
    const std::string ilegivel =
        resposta.empty() ? "Resposta vazia do Protheus" : "Resposta do Protheus não é um objeto JSON";
    if (statusCode >= 200 && statusCode <= 299) {
        // Protheus took the document (its status says so) and has most likely
        // booked it: the call is concluded, like the log row and the staging
        // row, and the caller must not send it again. No "errorCode" here.
        Json aceito = Json::object();
        aceito["aceito"] = true;
        aceito["statusCode"] = statusCode;
        aceito["mensagem"] = ilegivel + "; o documento foi aceito (HTTP " + std::to_string(statusCode) +
                             ") e não deve ser enviado de novo.";
        aceito["resposta"] = resposta;
        return aceito;
    }
    // Non-2xx with unreadable text: status 500 with body "timeout" gives the not-an-object message
    // followed by ": timeout".
    if (resposta.empty()) return converterMensagemParaJSON(ilegivel + ".");
    return converterMensagemParaJSON(ilegivel + ": " + resposta);
}

std::string TServicosIndustrial::chaveDaLinha(const db::Query& principal) const {
    try {
        // Formatted with regional_, so a date or decimal key is written the way the plant writes
        // it.
        return documentValue(principal.fieldByName("idDocumento").value(), regional_);
    } catch (const std::exception&) {
        return {};  // a statement without document key logs an empty key
    }
}

DocumentOperationResult TServicosIndustrial::enviarDocumentos(const DocumentOperation& operacao,
                                                              const std::string& codigoOperacao) {
    // An empty code is refused before any lock or query; any other text is accepted, and its first
    // letter picks the verb.
    if (codigoOperacao.empty()) throw std::runtime_error("Operação não informada.");
    const auto metodo = retornaMetodo(codigoOperacao);
    DocumentOperationResult envio;
    auto& principal = operacao.principal;
    // One deadline for both turns: first among the process's threads, then
    // among every instance that shares the database.
    const auto prazo = std::chrono::steady_clock::now() + lockTimeout();
    const StagedRowsLock mesmasLinhas(operacao.recurso, principal, codigoOperacao, prazo);
    // The process lock is taken before the database lock, both under prazo; they are destroyed in
    // reverse order, so the database lock is released first.
    const DatabaseRowsLock todasInstancias(ConnectionOracle, mesmasLinhas.key(), operacao.recurso, prazo);
    // Reopened only while both locks are held, so the rows sent are read under them.
    principal.close();
    principal.open();
    for (principal.first(); !principal.eof(); principal.next()) {
        // A per-row layout callback lets one operation pick a different header range or service
        // for each row; without it every row uses the operation's fixed range and service.
        const auto layout = operacao.layoutDaLinha
                                ? operacao.layoutDaLinha()
                                : DocumentLayout{operacao.cabecalhoInicio, operacao.cabecalhoFim, operacao.servico};
        Json documento = Json::object();
        addRowPairs(documento, principal, layout.cabecalhoInicio, layout.cabecalhoFim, regional_);
        // Runs after the header pairs are in place.
        if (operacao.partes) operacao.partes(documento);
        auto troca = exchange::Book::prepare("PROTHEUS", operacao.recurso, metodo, chaveDaLinha(principal),
                                             operacao.identificador, renderDocument(documento));
        const bool sai = documentoSai(metodo);
        // The book is used only if the document would leave and the book is enabled; otherwise
        // livro is null, and every exchange goes through gravaLogIntegracao.
        auto* livro = sai && exchange::Book::enabled() ? &exchange::Book::current() : nullptr;
        const auto gravar = gravador();
        if (livro) {
            // An earlier exchange of this very document whose caller did not
            // hear its answer: that answer, nothing sent.
            if (const auto anterior = livro->before(ConnectionOracle, troca, gravar)) {
                // A replayed answer is shaped like a fresh one and counts as sent; nothing further
                // is recorded for it in this loop.
                envio.resultado = respostaComoObjeto(anterior->answer, metodo, anterior->status);
                envio.enviou = true;
                continue;
            }
        }
        // semStatus remains when the request returns before a status is set (no URL or a transport
        // failure); GET and PATCH set -1.
        int statusCode = semStatus;
        const auto resposta = requestServiceProtheusIndy(metodo, layout.servico, documento, statusCode);
        envio.resultado = respostaComoObjeto(resposta, metodo, statusCode);
        troca.status = statusCode;
        // The log keeps the shaped object, not the raw body, so an accepted but unreadable answer
        // is stored as the aceito object.
        troca.answer = renderDocument(*envio.resultado);
        // ultimoEnvio_ is read right after this row's request and before the next row's request
        // overwrites it.
        if (livro && ultimoEnvio_ == Envio::Respondido) livro->answered(ConnectionOracle, troca);
        else if (livro && ultimoEnvio_ == Envio::Incerto) livro->unknown(ConnectionOracle, troca);
        else if (livro) livro->notSent(ConnectionOracle, troca);
        // NaoSaiu means nothing left, e.g. no URL; even with the book on, that exchange is written
        // straight to the log after notSent above.
        if (livro && ultimoEnvio_ != Envio::NaoSaiu) livro->record(ConnectionOracle, troca, gravar);
        else gravaLogIntegracao(troca);
        // Set for every row, so enviou is false only when the query returned no rows; resultado
        // holds the last row's answer.
        envio.enviou = true;
    }
    return envio;
}

const db::Statement& serviceRowStatement() { return qDadosAPISQL; }
const db::Statement& resourceRowStatement() { return qIntegracaoRecursoSQL; }

rest::MethodResult TServicosIndustrial::enviarCadastro(db::Query& statement, TSProtheus servico,
                                                       const std::string& recurso, const std::string& chave,
                                                       const std::string& operacao) {
    // Master-data sends have no parts callback and no identifier.
    const DocumentOperation documento{
        .principal = statement, .partes = {}, .servico = servico, .recurso = recurso, .identificador = {}};
    auto envio = enviarDocumentos(documento, operacao);
    if (!envio.enviou) {
        // A call that finds nothing staged is recorded as finished; it sent
        // nothing, so it deletes nothing ("IX" must not remove the "I" row).
        auto troca = exchange::Book::prepare("PROTHEUS", recurso, retornaMetodo(operacao), chave, {}, {});
        // Logged with status 201, yet with false where other writes pass concluida(status).
        troca.status = 201;
        troca.answer = semRegistroTemporario;
        log_.record(troca, exchange::LedgerEnd::None, false);
    }
    // With nothing staged, resultado is left unset, which the catalogue describes as null.
    return envio.resultado;
}

rest::MethodResult TServicosIndustrial::Produto(std::string idProduto, std::string operacao) {
    // Closed before setting parameters so the open in enviarDocumentos runs with them; operacao is
    // bound whole, e.g. "IX", not just its first letter.
    qProduto.close();
    qProduto.setParam("OPERACAO", operacao);
    qProduto.setParam("ID_PRODUTO", idProduto);
    return enviarCadastro(qProduto, TSProtheus::SS_MATA010, recurso::Produto, idProduto, operacao);
}

rest::MethodResult TServicosIndustrial::Grupo(std::string idGrupo, std::string operacao) {
    qGrupo.close();
    qGrupo.setParam("OPERACAO", operacao);
    qGrupo.setParam("ID_GRUPO", idGrupo);
    // Groups and families share SS_MATA035 but log under separate resources, both of which select
    // the same staging delete.
    return enviarCadastro(qGrupo, TSProtheus::SS_MATA035, recurso::Grupo, idGrupo, operacao);
}

rest::MethodResult TServicosIndustrial::Familia(std::string idFamilia, std::string operacao) {
    qFamilia.close();
    qFamilia.setParam("OPERACAO", operacao);
    qFamilia.setParam("ID_FAMILIA", idFamilia);
    // Same flow as Grupo, logged under the Familia resource.
    return enviarCadastro(qFamilia, TSProtheus::SS_MATA035, recurso::Familia, idFamilia, operacao);
}

db::Value numeroParametro(double value) {
    // Whole values below 9e15 in magnitude become integers, e.g. 42.0 -> 42; 42.5 or 1e16 stay
    // double.
    if (std::trunc(value) == value && std::fabs(value) < 9.0e15) return static_cast<std::int64_t>(value);
    return value;
}

rest::ClassInfo ServicosIndustrialGetClass() {
    using T = TServicosIndustrial;
    // Binds each callable name to its member function and lists the parameter names callers use;
    // undo methods reuse their forward pair's id names.
    return rest::ClassInfo{"TServicosIndustrial",
                           rest::factory<T>(),
                           {
                               rest::method("Produto", &T::Produto, {"idProduto", "operacao"}),
                               rest::method("Grupo", &T::Grupo, {"idGrupo", "operacao"}),
                               rest::method("Familia", &T::Familia, {"idFamilia", "operacao"}),
                               rest::method("RecebimentoAnimais", &T::RecebimentoAnimais,
                                            {"idRecebimentoGado", "operacao"}),
                               rest::method("RecepcaoProduto", &T::RecepcaoProduto, {"idRecepcaoProduto", "operacao"}),
                               rest::method("DevolucaoFisica", &T::DevolucaoFisica, {"idDevolucaoFisica", "operacao"}),
                               rest::method("AcertoPecuarista", &T::AcertoPecuarista, {"idAcerto", "operacao"}),
                               rest::method("Abate", &T::Abate, {"idTabelaPCP", "operacao"}),
                               rest::method("Quarteio", &T::Quarteio, {"idTabelaPCP", "operacao"}),
                               rest::method("Desossa", &T::Desossa, {"idTabelaPCP", "operacao"}),
                               rest::method("Reprocesso", &T::Reprocesso, {"idTabelaPCP", "operacao"}),
                               rest::method("Reclassificacao", &T::Reclassificacao,
                                            {"chave", "identificador", "operacao"}),
                               rest::method("Inventario", &T::Inventario, {"idInventario", "operacao"}),
                               rest::method("RomaneioExpedicao", &T::RomaneioExpedicao, {"idRomaneio", "operacao"}),
                               rest::method("DesfazerRecebimentoAnimais", &T::DesfazerRecebimentoAnimais,
                                            {"idRecebimentoGado", "operacao"}),
                               rest::method("DesfazerRecepcaoProduto", &T::DesfazerRecepcaoProduto,
                                            {"idRecepcaoProduto", "operacao"}),
                               rest::method("DesfazerDevolucaoFisica", &T::DesfazerDevolucaoFisica,
                                            {"idDevolucaoFisica", "operacao"}),
                               rest::method("DesfazerAcertoPecuarista", &T::DesfazerAcertoPecuarista,
                                            {"idAcerto", "operacao"}),
                               rest::method("DesfazerAbate", &T::DesfazerAbate, {"idTabelaPCP", "operacao"}),
                               rest::method("DesfazerQuarteio", &T::DesfazerQuarteio, {"idTabelaPCP", "operacao"}),
                               rest::method("DesfazerDesossa", &T::DesfazerDesossa, {"idTabelaPCP", "operacao"}),
                               rest::method("DesfazerReprocesso", &T::DesfazerReprocesso, {"idTabelaPCP", "operacao"}),
                               rest::method("DesfazerReclassificacao", &T::DesfazerReclassificacao,
                                            {"chave", "identificador", "operacao"}),
                               rest::method("DesfazerInventario", &T::DesfazerInventario, {"idInventario", "operacao"}),
                               rest::method("DesfazerRomaneioExpedicao", &T::DesfazerRomaneioExpedicao,
                                            {"idRomaneio", "operacao"}),
                           },
                           servicosIndustrialNotes()};
}

}  // namespace molvanta::industrial
