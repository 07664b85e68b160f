/*
 * Provides the client's plumbing for the SMGEO service: endpoint and resource lookup in the ERP's
 * integration tables, token authentication, JSON and multipart HTTP exchanges, integration-log
 * rows, and small text helpers. set_servico finds a resource row, then set_host reloads the host
 * and credentials of that row's API, and FServicoHost becomes host plus the stored path that the
 * next exchange is sent to. HTTP and transport failures do not raise: readAnswer turns them into a
 * failure JSON and an optional flag. criarLogIntegracao writes each outcome through the module's
 * insert query and counts it as concluded or pending.
 */
#include "niceplanet/niceplanet_api.h"

#include "exchange/integration_log.h"

#include "common/error_answers.h"
#include "common/exchange_counters.h"
#include "common/text.h"
#include "net/http_client.h"
#include "niceplanet/client_support.h"
#include "niceplanet/resource_names.h"
#include "niceplanet/statement_list.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace molvanta::niceplanet {

using detail::Falha;
using detail::Json;
using detail::jsonText;

// porta is everything after the second colon of url, e.g. "x:y:8443/z" gives "8443/z".
constexpr db::Statement hostById{"qHostPorId", "tNicePlanetAPI.set_host", R"SQL(SELECT i.url host
,SUBSTR(i.url,INSTR(i.url,':',1,2)+1,LENGTH(i.url)) porta
,i.usuario
,i.senha
,i.dominio
FROM vorteq_mat.integracao_api i
WHERE id_integracao_api = :id_integracao_api)SQL"};

// Same columns for the row named SMGEO; used when no API id is given, as in the constructor.
constexpr db::Statement hostSmgeo{"qHostSmgeo", "tNicePlanetAPI.Create", R"SQL(SELECT i.url host
,SUBSTR(i.url,INSTR(i.url,':',1,2)+1,LENGTH(i.url)) porta
,i.usuario
,i.senha
,i.dominio
FROM vorteq_mat.integracao_api i
WHERE nome = 'SMGEO')SQL"};

// Finds a resource by trimmed, case-insensitive name under the API named by the purchase-order
// parameters (their smallest NICEPLANET_ID_API), or under that API's principal when one is set.
constexpr db::Statement buscaRecurso{"QBuscaRecurso", "tNicePlanetAPI.set_servico", R"SQL(SELECT R.ID_INTEGRACAO_RECURSO,AP.ID_INTEGRACAO_API,R.NOME_RECURSO,R.STORED_PROCEDURE,a.id_integracao_api_principal,AP.ID_INTEGRACAO_API,A.ID_INTEGRACAO_API
FROM VORTEQ_MAT.INTEGRACAO_RECURSO R,VORTEQ_MAT.INTEGRACAO_API A,VORTEQ_MAT.INTEGRACAO_API AP,
(SELECT MIN(P.NICEPLANET_ID_API) NICEPLANET_ID_API
FROM VORTEQ_PEC.PARAMETRO_ORDEM_COMPRA_GADO P) P
WHERE R.ID_INTEGRACAO_API = AP.ID_INTEGRACAO_API
AND a.id_integracao_api = P.NICEPLANET_ID_API
AND AP.ID_INTEGRACAO_API = nvl(a.id_integracao_api_principal, A.ID_INTEGRACAO_API)
AND trim(UPPER(R.NOME_RECURSO)) = trim(UPPER(:NOME_RECURSO)))SQL"};

// Give other code these statements by reference, not copies.
const db::Statement& serviceRowStatement() { return hostSmgeo; }
const db::Statement& resourceRowStatement() { return buscaRecurso; }

namespace {

const char* const masked = "********";

const char* metodoName(tMetodo metodo) {
    switch (metodo) {
    case tMetodo::POST: return "POST";
    case tMetodo::GET: return "GET";
    case tMetodo::PUT: return "PUT";
    }
    // Reached only for a value outside the enumeration, which falls back to POST.
    return "POST";
}

std::string failureAnswer(const std::string& message) {
    return jsonText(clientFailureObject(message));
}

// 2xx answers are the service's, as valid text; anything else, or no
// answer, is the failure answer with the status line or the transport's text.
std::string readAnswer(const std::function<net::HttpResponse()>& exchange, bool* failed) {
    std::string message;
    try {
        const net::HttpResponse response = exchange();
        // Only 2xx counts as the service's answer; e.g. a 404 yields the failure object carrying
        // the status line.
        if (response.status >= 200 && response.status < 300) return utf8FromOutside(response.body);
        message = utf8FromOutside(response.statusLine);
    } catch (const std::exception& e) {
        // Anything the exchange throws, the multipart checks included, becomes the failure
        // message.
        message = e.what();
    }
    // failed may be null; such callers can tell a failure only from the answer's content.
    if (failed != nullptr) *failed = true;
    return failureAnswer(message);
}

// A token becomes a header line: control characters could add lines of their own.
bool usableToken(const std::string& token) {
    for (const unsigned char c : token) {
        // Rejects CR, LF, the other bytes below 0x20 and DEL; bytes from 0x80 up pass.
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

// The authentication answer as logged: the token never reaches the log.
std::string maskedAnswer(const std::string& answer, const Json& parsed, const std::string& token) {
    // With no token the answer is logged unchanged; a token found in the text is replaced in
    // place, otherwise the parsed copy's X-Token member is overwritten and serialised again.
    if (token.empty()) return answer;
    if (answer.find(token) != std::string::npos) return ReplaceStr(answer, token, masked);
    Json copy = parsed;
    copy["X-Token"] = masked;
    return jsonText(copy);
}

// Non-string values are sent as their JSON text, e.g. 5 as "5" and true as "true".
std::string fieldText(const Json& value) { return value.is_string() ? value.get<std::string>() : jsonText(value); }

bool readable(const std::string& path) {
    std::error_code error;
    // Requires a regular file that also opens, so a directory or an unreadable file gives false.
    return std::filesystem::is_regular_file(path, error) && std::ifstream(path, std::ios::binary).good();
}

}  // namespace

tNicePlanetAPI::tNicePlanetAPI(db::Connection& dataBase)
    : FDataBase(&dataBase), dmMolvantaAPI_(std::make_unique<TDMMolvantaAPI>(dataBase)) {
    // Loads the SMGEO row's host and credentials; with no such row the fields stay empty.
    set_host(0);
    SQLBuscaRecurso = &buscaRecurso;
    // One query, rebound and reopened by each set_servico.
    QBuscaRecurso = std::make_unique<db::Query>(*FDataBase, *SQLBuscaRecurso);
    FResolve = false;
}

tNicePlanetAPI::~tNicePlanetAPI() = default;

void tNicePlanetAPI::set_host(std::int32_t IntegracaoApiID) {
    // An id of 0 selects the SMGEO row instead of binding a parameter.
    db::Query query(*FDataBase, IntegracaoApiID != 0 ? hostById : hostSmgeo);
    if (IntegracaoApiID != 0) query.setParam("id_integracao_api", std::int64_t{IntegracaoApiID});
    query.open();
    // With no row, the previous host and credentials stay as they were.
    if (query.isEmpty()) return;
    FHost = query.fieldByName("host").asString();
    FPorta = query.fieldByName("porta").asString();
    FUsuario = query.fieldByName("usuario").asString();
    FSenha = query.fieldByName("senha").asString();
    FDominio = query.fieldByName("dominio").asString();
}

// A resource that is not configured fails the operation, whether or not the
// service row exists: nothing may go to the endpoint selected before.
bool tNicePlanetAPI::set_servico(const std::string& recursoIntegracao) {
    // Closed before rebinding so the same query can run again with a new name.
    QBuscaRecurso->close();
    QBuscaRecurso->setStatement(*SQLBuscaRecurso);
    QBuscaRecurso->setParam("NOME_RECURSO", recursoIntegracao);
    QBuscaRecurso->open();
    if (QBuscaRecurso->isEmpty()) {
        // Cleared so that log rows written after this failure carry no resource name rather than
        // the previous one.
        FServico.clear();
        throw Falha("Recurso " + recursoIntegracao + " não parametrizado na MolvantaAPI! Por farvor verifique");
    }
    // The host is reloaded from the resource's API row before FServicoHost is built, so the URL
    // pairs with that row's credentials.
    set_host(static_cast<std::int32_t>(QBuscaRecurso->fieldByName("ID_INTEGRACAO_API").asInteger()));
    FServicoIdRecurso = static_cast<std::int32_t>(QBuscaRecurso->fieldByName("ID_INTEGRACAO_RECURSO").asInteger());
    FServico = QBuscaRecurso->fieldByName("STORED_PROCEDURE").asString();
    // Plain concatenation, e.g. host "h/" and procedure "auth" give "h/auth"; no separator is
    // added.
    FServicoHost = FHost + FServico;
    return true;
}

TAutenticacao tNicePlanetAPI::autenticacao(const std::string& chave, const std::string& prefixo) {
    set_servico(recurso::autenticacao);
    const std::string request = jsonText(Json{{"email", FUsuario}, {"senha", FSenha}, {"dominio", FDominio}});
    // The authentication call itself carries no token header.
    const std::string answer = comunicacaoJson(FServicoHost, request, {}, tMetodo::POST);
    const Json parsed = detail::answerObject(answer);

    TAutenticacao result;
    // Only the log reads the request text back: it never holds the password.
    result.jsonEnviado = jsonText(Json{{"email", FUsuario}, {"senha", masked}, {"dominio", FDominio}});
    result.jsonRetorno = jsonText(parsed);
    TResultado log;
    log.jsonEnvio = result.jsonEnviado;
    const std::string token = detail::stringMember(parsed, "X-Token");
    // A token with control characters is refused like a missing one, but its reason names the
    // invalid token rather than the service's message.
    if (!token.empty() && usableToken(token)) {
        result.status = "Autenticado";
        result.token = token;
        log.situacaoIntegracao = situacaoExecutada;
    } else {
        result.smessage = token.empty() ? detail::stringMember(parsed, "message")
                                        : "Token de autenticação inválido recebido do serviço NicePlanet";
        log.situacaoIntegracao = "Falha na Execução";
        log.mensagemRetorno = result.smessage;
    }
    log.jsonRetorno = maskedAnswer(answer, parsed, token);
    // Logged under key "<prefixo> <chave>" and identifier "<prefixo> - <chave>", e.g. "OC 12" and
    // "OC - 12".
    criarLogIntegracao(FServicoIdRecurso, prefixo + " " + chave, prefixo + " - " + chave, log);
    return result;
}

std::string tNicePlanetAPI::comunicacaoJson(const std::string& url, const std::string& jsonEnvio,
                                            const std::string& token, tMetodo metodo, bool* failed) {
    return readAnswer(
        [&] {
            net::HttpClient client;
            net::Headers headers{{"Content-Type", "application/json"}};
            // X-Token is sent only when a token is given; GET sends no body whatever jsonEnvio
            // holds.
            if (!token.empty()) headers.emplace_back("X-Token", token);
            return client.request(metodoName(metodo), url, metodo == tMetodo::GET ? std::string() : jsonEnvio,
                                  headers);
        },
        failed);
}

std::string tNicePlanetAPI::comunicacaoJsonMultPart(const std::string& url, const std::string& jsonEnvio,
                                                    const std::string& token, tMetodo, bool* failed) {
    return readAnswer(
        [&] {
            // Parsed without exceptions; empty or unparsable text and a non-object each throw
            // inside readAnswer and come back as failure answers.
            const Json body = Json::parse(jsonEnvio, nullptr, false);
            if (jsonEnvio.empty() || body.is_discarded()) throw Falha("JSON de Envio está vazio.");
            if (!body.is_object()) throw Falha("JSON de Envio não é um objeto.");
            std::vector<net::FormField> fields;
            std::vector<net::FormFile> files;
            for (const auto& [name, value] : body.items()) {
                // Each member not named file, in any letter case, becomes a form field.
                if (!equalsIgnoringCase(name, "file")) fields.push_back({name, fieldText(value)});
            }
            // A file that cannot be read is left out; the fields still go.
            if (const auto file = body.find("file"); file != body.end() && file->is_string() && readable(*file))
                files.push_back({"file", file->get<std::string>(), {}});
            net::Headers headers;
            if (!token.empty()) headers.emplace_back("X-Token", token);
            net::HttpClient client;
            return client.postMultipart(url, fields, files, headers);
        },
        failed);
}

void tNicePlanetAPI::criarLogIntegracao(double Recurso, const std::string& Chave, const std::string& Identificador,
                                        TResultado retornoFormatado) {
    exchange::Exchange troca;
    troca.service = "SMGEO";
    troca.resource = FServico;
    troca.key = Chave;
    troca.identifier = Identificador;
    troca.body = retornoFormatado.jsonEnvio;
    troca.answer = retornoFormatado.jsonRetorno;
    // Every row is recorded as answered; the outcome lies in the situation and message passed
    // alongside.
    troca.state = exchange::State::Answered;
    exchange::recordNicePlanet(dmMolvantaAPI_->Q_InsereLog, troca,
                               {Recurso, retornoFormatado.situacaoIntegracao, retornoFormatado.mensagemRetorno});
    // Only "Executada" counts as concluded; "Falha" and "Falha na Execução" count as pending.
    countExchange("SMGEO", retornoFormatado.situacaoIntegracao == situacaoExecutada ? ExchangeOutcome::Concluded
                                                                               : ExchangeOutcome::Pending);
}

std::int32_t RetornaUltimaPosicao(const std::string& pTexto, const std::string& pChar) {
    std::int32_t position = 0;
    for (std::size_t i = 0; i < pTexto.size(); ++i) {
        // A multi-character pChar never matches and gives 0; e.g. ("a}b}", "}") gives 4.
        if (pChar.size() == 1 && pTexto[i] == pChar[0]) position = static_cast<std::int32_t>(i + 1);
    }
    return position;
}

std::string corrigeJSON(const std::string& json) {
    const auto last = RetornaUltimaPosicao(json, "}");
    // With no "}" the position is 0 and the result empty; e.g. "{}x" gives "{}".
    return json.substr(0, static_cast<std::size_t>(last));
}

std::string formataData(const std::string& sdata) {
    if (trimmed(sdata).empty()) return {};
    // Copy(s, index, count) of 1-based positions, cut at the end of the text.
    const auto copy = [&sdata](std::size_t index, std::size_t count) {
        // An index past the end gives empty and substr trims the count, so a short text such as
        // "abcd-ef" still yields "/ef/abcd".
        return index - 1 < sdata.size() ? sdata.substr(index - 1, count) : std::string();
    };
    // Day, month and year, then the time with its leading space: positions 9–10, 6–7, 1–4 and
    // 11–19.
    return copy(9, 2) + "/" + copy(6, 2) + "/" + copy(1, 4) + copy(11, 9);
}

std::string criarJsonError(const std::string& messageError) { return jsonText(erroObject(messageError)); }

}  // namespace molvanta::niceplanet
