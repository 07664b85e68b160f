// The thirteen registration calls: one flow, differing only in the values of
// their Registration entry.
#include "niceplanet/niceplanet_api.h"

#include "common/text.h"
#include "db/database_errors.h"
#include "exchange/book.h"
#include "niceplanet/client_support.h"
#include "niceplanet/resource_names.h"

#include <array>
#include <iterator>
#include <type_traits>

namespace molvanta::niceplanet {

using detail::Falha;
using detail::Json;

namespace detail {

// How readAnswer takes an answer apart: EntityInsert also accepts a "dados" array naming an
// already registered record, IdInsert and DocumentInsert take the new identifier (documents also
// their url), and Update only checks for a refusal.
enum class Reading { EntityInsert, IdInsert, DocumentInsert, Update };

// One registration call's fixed values; registrar runs the same flow for each, and the thirteen
// entries are listed in registrations below.
struct Registration {
    const char* code;      // authentication prefix and start of the log key
    const char* resource;  // integracao_recurso name
    // True sends the body through comunicacaoJsonMultPart, false through comunicacaoJson.
    bool multipart;
    // The HTTP method of the exchange; the table uses POST for inserts and PUT for edits.
    tMetodo metodo;
    bool cut;  // stray text after the answer's last "}" is dropped
    // Chooses how readAnswer reads the answer and, with column, whether registraNoLivro journals
    // the call.
    Reading reading;
    const char* label;  // start of the log identifier
    const char* column;  // the ERP NUMBER column an inserted record's identifier goes to; nullptr for updates
};

// Returns the table entry whose resource matches exactly, or nullptr when none does.
const Registration* registrationOf(const std::string& resource);  // by its integracao_recurso name

}  // namespace detail

namespace {

using Call = detail::Registration;
using detail::Reading;

// Reads a successful exchange's answer into the record; a refusal or an
// answer without a usable identifier raises Falha.
template <typename Record>
void readAnswer(Reading reading, const std::string& answer, Record& record, std::string Record::*idField,
                const char* column) {
    const Json object = detail::answerObject(answer);
    const bool error = detail::errorMember(object);
    const auto dados = object.find("dados");
    // This branch is checked before the error member, so an EntityInsert answer that both refuses
    // and carries "dados" still yields the existing record's id and status instead of a Falha.
    if (reading == Reading::EntityInsert && dados != object.end()) {
        // Present with or without "error": the record is already registered.
        if (!dados->is_array() || dados->empty() || !dados->front().is_object())
            throw Falha("Retorno do serviço NicePlanet: \"dados\" sem registro");
        // Only the first element of "dados" is read; for dados [{"id":"77","status":"ativo"}] the
        // identifier becomes "77" and the status "ativo".
        const std::string id = detail::stringMember(dados->front(), "id");
        if (id.empty()) throw Falha("Retorno do serviço NicePlanet: \"dados\" sem \"id\"");
        record.*idField = id;
        record.status = detail::stringMember(dados->front(), "status");
        return;
    }
    // In every other case a set error member raises Falha carrying the service's "message".
    if (error) throw Falha(detail::stringMember(object, "message"));
    // An update's identifier is the one registrar set before sending, so nothing is read here.
    if (reading == Reading::Update) return;
    // Only TArquivo has idArquivo and url, so this branch is compiled for files alone; in the
    // table only TArquivo entries use DocumentInsert.
    if constexpr (std::is_same_v<Record, TArquivo>) {
        if (reading == Reading::DocumentInsert) {
            if (dados != object.end() && !dados->is_object())
                throw Falha("Retorno do serviço NicePlanet: \"dados\" não é um objeto");
            // The identifier and url come from "dados" when it is present, otherwise from the
            // answer's top level.
            const Json& source = dados != object.end() ? *dados : object;
            record.idArquivo = detail::insertIdMember(source, column);
            // Backslashes in the returned url are removed through ReplaceStr before it is stored.
            record.url = ReplaceStr(detail::stringMember(source, "url"), "\\", "");
            return;
        }
    }
    // IdInsert, and EntityInsert without "dados", read the identifier for the ERP column from the
    // top level.
    record.*idField = detail::insertIdMember(object, column);
}

// Inserted records whose identifier the ERP stores (files aside): their
// answer is journaled before the ERP's writes.
bool registraNoLivro(const Call& call) {
    // True for the five POST entries pecuaristaNovo, propriedadeNova, vinculoNovo, nfeNova and
    // gtaNova; document inserts and every update give false.
    return call.column != nullptr && (call.reading == Reading::EntityInsert || call.reading == Reading::IdInsert);
}

// The service name under which exchanges are prepared and whose recorder must exist for
// journaling.
constexpr const char* servicoDasTrocas = "SMGEO";

}  // namespace

// Runs one registration: checks the key, may replay or open a journaled exchange, authenticates,
// sends, reads the answer into a Record, logs the outcome and settles the journal. Failures end in
// an empty identifier and the message in status, not an exception, except for the key check, a
// replayed answer that cannot be read and errors while writing the log.
template <typename Record>
Record tNicePlanetAPI::registrar(const Call& call, std::string Record::*idField, const std::string& id,
                                 const std::string& jsonEnvio, std::string& jsonRetorno) {
    // The key is code, a space and id, the identifier is label plus id; for pecuaristaNovo and id
    // "123" they are "PEC 123" and "Pecuarista - 123", the same pair the journal and the log
    // receive.
    detail::exigirChaveRegistravel(std::string(call.code) + " " + id, call.label + id);
    Record record;
    TResultado log;
    std::string respostaAoChamador;  // set when it is not the logged answer
    // Cleared first so an exchange left open by an earlier call is never settled by this one.
    trocaAberta_.reset();
    exchange::Book* livro = nullptr;
    // Journaling needs the object's flag, a journaled resource, a non-empty id and body, an
    // enabled book and a recorder for SMGEO; otherwise livro stays null and trocaAberta_ stays
    // empty.
    if (anotarTrocas_ && registraNoLivro(call) && !id.empty() && !jsonEnvio.empty() && exchange::Book::enabled() &&
        exchange::serviceRecorder(servicoDasTrocas)) {
        livro = &exchange::Book::current();
        auto troca = exchange::Book::prepare(servicoDasTrocas, call.resource, exchange::Verb::POST,
                                             std::string(call.code) + " " + id, call.label + id, jsonEnvio);
        // An earlier identical registration whose caller did not hear its
        // answer: recorded now, its answer given, nothing sent.
        if (const auto anterior = livro->before(*FDataBase, troca, exchange::serviceRecorder(servicoDasTrocas))) {
            jsonRetorno = anterior->answer;
            readAnswer(call.reading, anterior->answer, record, idField, call.column);
            return record;
        }
        // Held in the member until it is answered or declared not sent below.
        trocaAberta_ = std::move(troca);
    }
    try {
        // Raised inside the try, so an empty body is logged as a failure like any other.
        if (jsonEnvio.empty()) throw Falha("JSON de Envio está vazio.");
        // For updates the caller's id is the record's identifier; the catch clears it if anything
        // fails.
        if (call.reading == Reading::Update) record.*idField = id;
        const TAutenticacao auth = autenticacao(id, call.code);
        // An empty token means authentication failed; the log then keeps the authentication
        // exchange in place of this call's.
        if (auth.token.empty()) {
            log.jsonEnvio = auth.jsonEnviado;
            log.jsonRetorno = auth.jsonRetorno;
            throw Falha(auth.smessage);
        }
        // With an empty id no request goes out and the flow reaches the success log below.
        if (!id.empty()) {
            set_servico(call.resource);
            log.jsonEnvio = jsonEnvio;
            bool failed = false;
            std::string answer = call.multipart
                                     ? comunicacaoJsonMultPart(FServicoHost, jsonEnvio, auth.token, call.metodo, &failed)
                                     : comunicacaoJson(FServicoHost, jsonEnvio, auth.token, call.metodo, &failed);
            // Entries with cut set (NFe, its edit and GTA) pass the answer through corrigeJSON,
            // and the log keeps the corrected text.
            if (call.cut) answer = corrigeJSON(answer);
            log.jsonRetorno = answer;
            // Only a transport success is journaled as answered, and before the answer is read, so
            // a refusal is recorded too; the check after the catch then declares refused or
            // unusable exchanges not sent.
            if (trocaAberta_ && !failed) {
                trocaAberta_->status = 200;
                trocaAberta_->answer = answer;
                livro->answered(*FDataBase, *trocaAberta_);  // synced before any write to the ERP
            }
            // On a transport failure the answer is expected to be JSON with a "message" member,
            // which becomes the Falha text.
            if (failed) throw Falha(Json::parse(answer).at("message").get<std::string>());
            try {
                readAnswer(call.reading, answer, record, idField, call.column);
                // For inserts the identifier must pass exigirNumero for the ERP column it is bound
                // for.
                if (call.column != nullptr) detail::exigirNumero(record.*idField, call.column);
            } catch (const Falha& e) {
                // An answer that refuses nothing but gives nothing the ERP
                // can store must not reach the caller as an acceptance.
                if (detail::pareceAceite(answer)) respostaAoChamador = criarJsonError(e.what());
                throw;
            }
        }
        log.jsonEnvio = jsonEnvio;
        log.mensagemRetorno = "Operação realizada com sucesso!";
        log.situacaoIntegracao = situacaoExecutada;
    } catch (const std::exception& e) {
        // Any failure clears the identifier, and a document's url, so the record cannot pass for a
        // registered one; status carries the error text.
        record.*idField = "";
        if constexpr (std::is_same_v<Record, TArquivo>) {
            if (call.reading == Reading::DocumentInsert) record.url = "";
        }
        record.status = e.what();
        log.situacaoIntegracao = "Falha";
        log.mensagemRetorno = e.what();
        // The service's own answer stays in the log when there was one; otherwise an error JSON is
        // built from the message.
        if (log.jsonRetorno.empty()) log.jsonRetorno = criarJsonError(e.what());
        // The log keeps the service's answer; the caller learns it was refused.
        if (dynamic_cast<const detail::FalhaDoServico*>(&e) != nullptr) respostaAoChamador = criarJsonError(e.what());
    }
    // The caller gets the logged answer unless an error JSON was chosen for it above.
    jsonRetorno = respostaAoChamador.empty() ? log.jsonRetorno : respostaAoChamador;
    // The exchange stays open only when it was answered, the call succeeded and an identifier came
    // back.
    if (trocaAberta_ && (trocaAberta_->state != exchange::State::Answered || log.situacaoIntegracao != situacaoExecutada ||
                         (record.*idField).empty())) {
        // Nothing went out, or nothing was registered: no identifier to keep.
        livro->notSent(*FDataBase, *trocaAberta_);
        trocaAberta_.reset();
    }
    // No integration log is written while FServicoIdRecurso is zero.
    if (FServicoIdRecurso != 0) {
        try {
            criarLogIntegracao(FServicoIdRecurso, std::string(call.code) + " " + id, call.label + id, log);
        } catch (const db::DatabaseError& e) {
            std::string url;
            if constexpr (std::is_same_v<Record, TArquivo>) url = record.url;
            // A database error while logging becomes FalhaLogIntegracao carrying the identifier
            // and a document's url, so the caller still learns what the service registered.
            throw FalhaLogIntegracao(e, record.*idField, url);
        }
    }
    // An exchange still open here is left in trocaAberta_ for the caller, with trocaLogGravado
    // appended to its staged rows.
    if (trocaAberta_) trocaAberta_->stagedRows.push_back(trocaLogGravado);
    return record;
}

// Rebuilds the ERP identifier from a journaled exchange's stored answer, for resources
// registraNoLivro accepts, and can write the success log for it; an unknown or unjournaled
// resource throws std::runtime_error.
std::string tNicePlanetAPI::gravarRegistroAceito(const exchange::Exchange& troca, bool escreverLog) {
    const auto* call = detail::registrationOf(troca.resource);
    if (call == nullptr || !registraNoLivro(*call))
        throw std::runtime_error("Recurso NicePlanet sem registro no ERP: " + troca.resource);
    TPecuarista record;
    // TPecuarista only holds the result: its idPecuarista receives the identifier whatever the
    // resource, since EntityInsert and IdInsert read just the identifier and status.
    readAnswer(call->reading, troca.answer, record, &TPecuarista::idPecuarista, call->column);
    // The log uses the exchange's stored body, answer, key and identifier, and is skipped when
    // FServicoIdRecurso is zero after set_servico.
    if (escreverLog) {
        set_servico(call->resource);
        if (FServicoIdRecurso != 0) {
            TResultado log;
            log.jsonEnvio = troca.body;
            log.jsonRetorno = troca.answer;
            log.mensagemRetorno = "Operação realizada com sucesso!";
            log.situacaoIntegracao = situacaoExecutada;
            criarLogIntegracao(FServicoIdRecurso, troca.key, troca.identifier, log);
        }
    }
    return record.idPecuarista;
}

namespace {

// Fields in order: code, resource, multipart, metodo, cut, reading, label, column; inserts name
// the ERP column, updates leave it null.
constexpr Call pecuaristaNovo{"PEC", "pecuarista_novo", false, tMetodo::POST, false, Reading::EntityInsert, "Pecuarista - ", "VORTEQ_PEC.PECUARISTA.ID_INTEGRACAO"};
constexpr Call pecuaristaEditar{"PEC", "pecuarista_editar", false, tMetodo::PUT, false, Reading::Update, "Pecuarista - ", nullptr};
constexpr Call propriedadeNova{"PRO", "propriedade_nova", false, tMetodo::POST, false, Reading::EntityInsert, "Propriedade - ", "VORTEQ_PEC.PROPRIEDADE_RURAL.CODIGO_FAZENDA_INTEGRACAO"};
constexpr Call propriedadeEditar{"PRO", "propriedade_editar", false, tMetodo::PUT, false, Reading::Update, "Propriedade - ", nullptr};
constexpr Call vinculoNovo{"VCL", "vinculo_novo", false, tMetodo::POST, false, Reading::EntityInsert, "Vinculo - ", "VORTEQ_PEC.PROPRIEDADE_RURAL.ID_INTEGRACAO_VINCULO"};
constexpr Call vinculoEditar{"VCL", "vinculo_editar", false, tMetodo::PUT, false, Reading::Update, "Vinculo - ", nullptr};
constexpr Call nfeNova{"NFe", "nfe_nova", false, tMetodo::POST, true, Reading::IdInsert, "NFe - ", "VORTEQ_MAT.NOTA_ENTRADA.ID_INTEGRACAO"};
constexpr Call nfeEditar{"NFe", "nfe_editar", false, tMetodo::PUT, true, Reading::Update, "NFe - ", nullptr};
constexpr Call gtaNova{"GTA", "gta_nova", false, tMetodo::POST, true, Reading::IdInsert, "GTA - ", "VORTEQ_PEC.GTA.ID_INTEGRACAO"};
constexpr Call pecuaristaFilesNovo{"APC", "pecuarista_files_novo", true, tMetodo::POST, false, Reading::DocumentInsert, "Arquivo Pecuarista - ", "VORTEQ_PEC.PECUARISTA_DOCUMENTOS.ID_INTEGRACAO"};
constexpr Call pecuaristaFilesEditar{"APC", "pecuarista_files_editar", false, tMetodo::PUT, false, Reading::Update, "Arquivo Pecuarista - ", nullptr};
constexpr Call propriedadeFilesNovo{"APR", "propriedade_files_novo", true, tMetodo::POST, false, Reading::DocumentInsert, "Arquivo Propriedade - ", "VORTEQ_PEC.PROPRIEDADE_RURAL_DOCUMENTOS.ID_INTEGRACAO"};
// The ERP's log keeps this label for property document updates.
constexpr Call propriedadeFilesEditar{"APR", "propriedade_files_editar", false, tMetodo::PUT, false, Reading::Update, "Arquivo Proprietario - ", nullptr};

// Table order fixes the order of sendCalls and registrationResources; registrationOf searches it
// front to back.
constexpr const Call* registrations[] = {
    &pecuaristaNovo, &pecuaristaEditar,    &propriedadeNova,      &propriedadeEditar,     &vinculoNovo,
    &vinculoEditar,  &nfeNova,             &nfeEditar,            &gtaNova,               &pecuaristaFilesNovo,
    &pecuaristaFilesEditar, &propriedadeFilesNovo, &propriedadeFilesEditar,
};

}  // namespace

const detail::Registration* detail::registrationOf(const std::string& resource) {
    for (const Call* call : registrations)
        if (resource == call->resource) return call;
    return nullptr;
}

std::span<const SendCall> sendCalls() {
    // Built once on first use as a function-local static; each entry copies a registration's
    // resource, code and method in table order.
    static const auto table = [] {
        // Sized from registrations, so an added entry needs no change here.
        std::array<SendCall, std::size(registrations)> calls{};
        for (std::size_t i = 0; i < calls.size(); ++i)
            calls[i] = {registrations[i]->resource, registrations[i]->code, registrations[i]->metodo};
        return calls;
    }();
    return table;
}

std::vector<std::string> registrationResources() {
    std::vector<std::string> names;
    for (const SendCall& call : sendCalls()) names.emplace_back(call.resource);
    return names;
}

// Seven fixed names followed by the thirteen registration resources, twenty in all.
std::vector<std::string> resourceNames() {
    std::vector<std::string> names{recurso::autenticacao, recurso::pecuarista,          recurso::propriedade,
                                   recurso::vinculos,     recurso::solicitacao,         recurso::solicitacaoConsulta,
                                   recurso::monitoramento};
    const auto more = registrationResources();
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

// Each public call passes its table entry and the member that holds the record's identifier;
// registrar does all the work.
TPecuarista tNicePlanetAPI::inserirPecuarista(const std::string& idPecuarista, const std::string& jsonEnvio,
                                              std::string& jsonRetorno) {
    return registrar(pecuaristaNovo, &TPecuarista::idPecuarista, idPecuarista, jsonEnvio, jsonRetorno);
}

TPecuarista tNicePlanetAPI::alterarPecuarista(const std::string& idPecuarista, const std::string& jsonEnvio,
                                              std::string& jsonRetorno) {
    return registrar(pecuaristaEditar, &TPecuarista::idPecuarista, idPecuarista, jsonEnvio, jsonRetorno);
}

TPropriedade tNicePlanetAPI::inserirPropriedade(const std::string& idPropriedade, const std::string& jsonEnvio,
                                                std::string& jsonRetorno) {
    return registrar(propriedadeNova, &TPropriedade::idPropriedade, idPropriedade, jsonEnvio, jsonRetorno);
}

TPropriedade tNicePlanetAPI::alterarPropriedade(const std::string& idPropriedade, const std::string& jsonEnvio,
                                                std::string& jsonRetorno) {
    return registrar(propriedadeEditar, &TPropriedade::idPropriedade, idPropriedade, jsonEnvio, jsonRetorno);
}

TVinculo tNicePlanetAPI::inserirVinculo(const std::string& idVinculo, const std::string& jsonEnvio,
                                        std::string& jsonRetorno) {
    return registrar(vinculoNovo, &TVinculo::idVinculo, idVinculo, jsonEnvio, jsonRetorno);
}

TVinculo tNicePlanetAPI::alterarVinculo(const std::string& idVinculo, const std::string& jsonEnvio,
                                        std::string& jsonRetorno) {
    return registrar(vinculoEditar, &TVinculo::idVinculo, idVinculo, jsonEnvio, jsonRetorno);
}

TNFe tNicePlanetAPI::inserirNFe(const std::string& idNFe, const std::string& jsonEnvio, std::string& jsonRetorno) {
    return registrar(nfeNova, &TNFe::idNFe, idNFe, jsonEnvio, jsonRetorno);
}

TNFe tNicePlanetAPI::alterarNFe(const std::string& idNFE, const std::string& jsonEnvio, std::string& jsonRetorno) {
    return registrar(nfeEditar, &TNFe::idNFe, idNFE, jsonEnvio, jsonRetorno);
}

TGTA tNicePlanetAPI::inserirGTA(const std::string& idGTA, const std::string& jsonEnvio, std::string& jsonRetorno) {
    return registrar(gtaNova, &TGTA::idGTA, idGTA, jsonEnvio, jsonRetorno);
}

TArquivo tNicePlanetAPI::inserirArquivoPecuarista(const std::string& idArquivo, const std::string& jsonEnvio,
                                                  std::string& jsonRetorno) {
    return registrar(pecuaristaFilesNovo, &TArquivo::idArquivo, idArquivo, jsonEnvio, jsonRetorno);
}

TArquivo tNicePlanetAPI::alterarArquivoPecuarista(const std::string& idArquivo, const std::string& jsonEnvio,
                                                  std::string& jsonRetorno) {
    return registrar(pecuaristaFilesEditar, &TArquivo::idArquivo, idArquivo, jsonEnvio, jsonRetorno);
}

TArquivo tNicePlanetAPI::inserirArquivoPropriedade(const std::string& idArquivo, const std::string& jsonEnvio,
                                                   std::string& jsonRetorno) {
    return registrar(propriedadeFilesNovo, &TArquivo::idArquivo, idArquivo, jsonEnvio, jsonRetorno);
}

TArquivo tNicePlanetAPI::alterarArquivoPropriedade(const std::string& idArquivo, const std::string& jsonEnvio,
                                                   std::string& jsonRetorno) {
    return registrar(propriedadeFilesEditar, &TArquivo::idArquivo, idArquivo, jsonEnvio, jsonRetorno);
}

}  // namespace molvanta::niceplanet
