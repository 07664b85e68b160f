#include "sandbox/niceplanet_simulator.h"

#include "common/text.h"
#include "sandbox/simulator_script.h"

#include <nlohmann/json.hpp>
#include <openssl/rand.h>

#include <sstream>
#include <stdexcept>

namespace molvanta::sandbox {

namespace {

using Json = nlohmann::ordered_json;

// Codes outside this list get the generic reason "Status"; the number itself is still sent
// unchanged.
std::string reasonFor(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Drops any query string: "/vinculos/7?x=1" becomes "/vinculos/7"; with no '?' the whole target is
// kept.
std::string pathOnly(const std::string& target) { return target.substr(0, target.find('?')); }

bool pathMatches(const std::string& pattern, const std::string& path) {
    // A trailing '*' makes the pattern a prefix: "/pecuarista*" matches "/pecuarista/buscar" and
    // "/pecuarista" itself, and a lone "*" matches every path.
    if (!pattern.empty() && pattern.back() == '*') return path.starts_with(pattern.substr(0, pattern.size() - 1));
    return pattern == path;
}

// The value of a parameter of a header such as Content-Disposition (name="x").
std::string headerParameter(const std::string& value, const std::string& parameter) {
    // The scan starts at each ';', so the leading token before the first ';' (such as form-data)
    // is never taken as a parameter.
    std::size_t at = 0;
    while ((at = value.find(';', at)) != std::string::npos) {
        ++at;
        const auto eq = value.find('=', at);
        if (eq == std::string::npos) break;
        if (equalsIgnoringCase(trimmed(value.substr(at, eq - at)), parameter)) {
            // An unquoted value runs to the next ';' or to the end of the header, trimmed.
            std::string text = trimmed(value.substr(eq + 1, value.find(';', eq) - eq - 1));
            if (text.size() >= 2 && text.front() == '"') {
                const auto close = value.find('"', value.find('"', eq) + 1);
                // A quoted value is cut between its own quotes from the raw header, so a ';'
                // inside stays: filename="a;b.xml" first reads as "a, then becomes a;b.xml.
                text = value.substr(value.find('"', eq) + 1, close - value.find('"', eq) - 1);
            }
            return text;
        }
    }
    return {};
}

std::string headerIn(const HeaderLines& headers, const std::string& name) {
    for (const auto& [key, value] : headers) {
        // Names compare case-blind and the first match wins; an absent header yields empty text,
        // the same as an empty one.
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

std::vector<FormPart> parseMultipart(const std::string& body, const std::string& boundary) {
    std::vector<FormPart> parts;
    // Parts are separated by "--" plus the boundary, and the delimiter followed by "--" ends the
    // body.
    const std::string delimiter = "--" + boundary;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        at += delimiter.size();
        if (body.compare(at, 2, "--") == 0) break;  // closing delimiter
        const auto headersStart = body.find("\r\n", at);
        const auto headersEnd = body.find("\r\n\r\n", at);
        // Part headers start after the CRLF ending the delimiter line and end at the blank line;
        // the data stops at the CRLF before the next delimiter, so that CRLF is not part of it.
        const auto next = body.find("\r\n" + delimiter, at);
        // A malformed or truncated part ends parsing, keeping the parts already read.
        if (headersStart == std::string::npos || headersEnd == std::string::npos || next == std::string::npos) break;
        FormPart part;
        part.headers = parseHeaderLines(body.substr(headersStart + 2, headersEnd - headersStart - 2));
        const auto disposition = headerIn(part.headers, "Content-Disposition");
        part.name = headerParameter(disposition, "name");
        part.filename = headerParameter(disposition, "filename");
        part.contentType = headerIn(part.headers, "Content-Type");
        part.data = body.substr(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(std::move(part));
        // No new search is made: next + 2 lands exactly on the next delimiter. For
        // "--B\r\n<headers>\r\n\r\nabc\r\n--B--" one part with data "abc" is read, then the "--"
        // after the delimiter ends the loop.
        at = next + 2;
    }
    return parts;
}

std::string newToken() {
    unsigned char bytes[24];
    // RAND_bytes returns 1 only on success; anything else throws rather than issue a token from
    // unset bytes. 24 bytes give 48 hex characters.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("No random bytes for a token");
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        token += digits[b >> 4];
        token += digits[b & 15];
    }
    return token;
}

NicePlanetAnswer json(int status, const Json& body) { return {status, body.dump(), {}, {}, false, false}; }

// Every refusal has the body {"error":true,"message":...} with the given status.
NicePlanetAnswer refusal(int status, const std::string& message) {
    return json(status, Json{{"error", true}, {"message", message}});
}

// Everything after the last '/': "/solicitacao/42" gives "42"; with no '/' rfind gives npos, npos
// + 1 wraps to 0 and the whole path is returned.
std::string lastSegment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// Only status and body are set; every other field keeps its default.
NicePlanetAnswer answerWith(int status, std::string body) {
    NicePlanetAnswer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

std::string NicePlanetRequest::header(const std::string& name) const { return headerIn(headers, name); }

// Counts case-blind, so a header sent twice can be told from one sent once, which header() cannot
// show.
std::size_t NicePlanetRequest::headerCount(const std::string& name) const {
    std::size_t count = 0;
    for (const auto& [key, value] : headers) count += equalsIgnoringCase(key, name) ? 1 : 0;
    return count;
}

// Exact, case-sensitive name match; the first part wins, and null comes back when none matches.
const FormPart* NicePlanetRequest::part(const std::string& name) const {
    for (const auto& p : parts) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// The server calls respond on this object from its connection threads, so everything respond
// touches must stay valid while server_ exists.
NicePlanetSimulator::NicePlanetSimulator(const TlsFiles& tls, int port)
    : tls_(tls), server_(std::make_unique<SimulatorServer>(port, &tls_, [this](SimulatorRequest& read) {
          return respond(read);
      })) {}

NicePlanetSimulator::~NicePlanetSimulator() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Threads sleeping in waitFor see stopping_ and return at once, so a scripted delay does not
    // hold up the server's shutdown.
    stopped_.notify_all();
    server_.reset();
}

int NicePlanetSimulator::port() const { return server_->port(); }

std::string NicePlanetSimulator::baseUrl(const std::string& host) const {
    return "https://" + host + ":" + std::to_string(port());
}

void NicePlanetSimulator::setCredentials(const std::string& email, const std::string& senha,
                                         const std::string& dominio) {
    std::lock_guard lock(mutex_);
    email_ = email;
    senha_ = senha;
    dominio_ = dominio;
}

// Lines are only appended; scripted searches from the newest, so a later line for the same method
// and path overrides an earlier one.
void NicePlanetSimulator::setAnswer(const std::string& method, const std::string& path, NicePlanetAnswer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back({{method, path}, std::move(answer)});
}

void NicePlanetSimulator::loadScript(const std::filesystem::path& file) { loadScriptText(readScriptFile(file)); }

void NicePlanetSimulator::loadScriptText(const std::string& text) {
    forEachScriptLine(text, [this](const std::string& method, std::istringstream& fields, int number) {
        std::string path;
        NicePlanetAnswer answer;
        // After the verb, a path and a numeric status are required; otherwise the error names the
        // line number.
        if (!(fields >> path >> answer.status)) {
            throw std::runtime_error("NicePlanet simulator script line " + std::to_string(number) +
                                     ": expected VERB PATH STATUS [delay=MS] [close] [BODY]");
        }
        // Options come before the body, in any order: "delay=MS" and "close" are consumed, and the
        // first other word starts the body. For "GET /x 200 delay=500 {"a":1}" the answer waits
        // 500 ms and sends {"a":1}.
        for (std::string word; fields >> std::ws && fields.peek() != EOF;) {
            const auto mark = fields.tellg();
            fields >> word;
            if (word.starts_with("delay=")) {
                answer.delay = std::chrono::milliseconds(std::stol(word.substr(6)));
            } else if (word == "close") {
                answer.close = true;
            } else {
                // Rewinding to the word's start keeps it in the body that restOfLine returns.
                fields.seekg(mark);
                answer.body = restOfLine(fields);
                break;
            }
        }
        setAnswer(method, path, std::move(answer));
    });
}

void NicePlanetSimulator::clearAnswers() {
    std::lock_guard lock(mutex_);
    // Only script lines go; tables, tokens and the request log stay.
    script_.clear();
}

void NicePlanetSimulator::addPecuarista(const std::string& cpf, const std::string& id, const std::string& status) {
    std::lock_guard lock(mutex_);
    // A repeated key replaces the earlier id and status.
    pecuaristas_[cpf] = {id, status};
}

void NicePlanetSimulator::addPropriedade(const std::string& car, const std::string& id, const std::string& status) {
    std::lock_guard lock(mutex_);
    propriedades_[car] = {id, status};
}

void NicePlanetSimulator::addVinculo(const std::string& propriedade, const std::string& pecuarista) {
    std::lock_guard lock(mutex_);
    // Links are kept in insertion order, duplicates included.
    vinculos_.emplace_back(propriedade, pecuarista);
}

void NicePlanetSimulator::setSolicitacao(const std::string& id, const std::string& jsonBody) {
    std::lock_guard lock(mutex_);
    solicitacoes_[id] = jsonBody;
}

void NicePlanetSimulator::setMonitoramento(const std::string& id, const std::string& jsonBody) {
    std::lock_guard lock(mutex_);
    monitoramentos_[id] = jsonBody;
}

std::vector<NicePlanetRequest> NicePlanetSimulator::requests() const {
    std::lock_guard lock(mutex_);
    // A copy is returned so the caller reads it without holding the lock.
    return requests_;
}

void NicePlanetSimulator::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::vector<std::string> NicePlanetSimulator::issuedTokens() const {
    std::lock_guard lock(mutex_);
    return issued_;
}

void NicePlanetSimulator::onRequest(std::function<void(const NicePlanetRequest&)> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

void NicePlanetSimulator::waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // Waits the full duration unless the destructor sets stopping_ first; the predicate also
    // covers spurious wake-ups.
    stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

// Runs on the connection's thread: a delay holds that caller alone.
SimulatorReply NicePlanetSimulator::respond(SimulatorRequest& read) {
    // The reader's fields are moved out, so read is left in a moved-from state.
    NicePlanetRequest request{std::move(read.method), std::move(read.path), std::move(read.headers), std::move(read.body), {}};
    const std::string type = request.header("Content-Type");
    // The content type is matched case-blind by prefix, and the boundary comes from its own
    // parameter.
    if (toLowerAscii(type).starts_with("multipart/form-data"))
        request.parts = parseMultipart(request.body, headerParameter(type, "boundary"));
    const NicePlanetAnswer reply = answer(request);
    // wait_for releases mutex_ while sleeping, so other connections are answered during one
    // caller's delay.
    if (reply.delay.count() > 0) waitFor(reply.delay);
    SimulatorReply sent;
    sent.drop = reply.close;
    sent.status = reply.status;
    sent.reason = reasonFor(reply.status);
    sent.contentType = "application/json; charset=utf-8";
    sent.body = reply.body + reply.trailing;
    sent.keepAlive = false;  // each answer ends its connection: callers must not count on a kept one
    return sent;
}

NicePlanetAnswer NicePlanetSimulator::answer(const NicePlanetRequest& request) {
    // The listener is copied under the lock and called after it is released, so it can call back
    // into the simulator (requests, setAnswer) without deadlocking on mutex_.
    std::function<void(const NicePlanetRequest&)> listener;
    NicePlanetAnswer found;
    bool isScripted;
    {
        std::lock_guard lock(mutex_);
        // Every request is logged, scripted or not, before it is answered.
        requests_.push_back(request);
        listener = listener_;
        isScripted = scripted(request, found);
        if (!isScripted) found = unscripted(request);
    }
    if (listener) listener(request);
    return found;
}

bool NicePlanetSimulator::scripted(const NicePlanetRequest& request, NicePlanetAnswer& found) {
    const std::string path = pathOnly(request.path);
    // Newest line first; the method "*" matches any verb, and only the path before any query
    // string is compared.
    for (auto it = script_.rbegin(); it != script_.rend(); ++it) {
        const auto& [method, pattern] = it->first;
        if ((method == "*" || method == request.method) && pathMatches(pattern, path)) {
            found = it->second;
            // A one-time line is removed after its first use; std::next(it).base() is the forward
            // iterator to the same element it points at.
            if (found.once) script_.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

// The small NicePlanet played when no script line matches.
NicePlanetAnswer NicePlanetSimulator::unscripted(const NicePlanetRequest& request) {
    const std::string path = pathOnly(request.path);
    const std::string& verb = request.method;
    // Parsing runs without exceptions: an empty or unparsable body, or any non-object, ends up as
    // an empty object, so text gives "" for every member.
    Json body = Json::parse(request.body.empty() ? "null" : request.body, nullptr, false);
    if (!body.is_object()) body = Json::object();
    // Only string members count; numbers, nulls and missing members all give "".
    const auto text = [&body](const char* member) {
        return body.contains(member) && body[member].is_string() ? body[member].get<std::string>() : std::string();
    };

    if (verb == "POST" && path == "/autenticacao") {
        // All three must equal what setCredentials last stored.
        if (text("email") != email_ || text("senha") != senha_ || text("dominio") != dominio_)
            return refusal(401, "Usuário ou senha inválidos");
        const std::string token = newToken();
        // tokens_ is checked by the routes below, while issued_ keeps issue order for
        // issuedTokens.
        tokens_.insert(token);
        issued_.push_back(token);
        return json(200, Json{{"X-Token", token}});
    }
    // Every route below needs an X-Token header equal to a token issued here; otherwise 401.
    if (!tokens_.contains(request.header("X-Token"))) return refusal(401, "Token inválido ou expirado");

    if (verb == "POST" && (path == "/pecuarista/buscar" || path == "/propriedade/buscar")) {
        const bool pecuarista = path == "/pecuarista/buscar";
        const auto& table = pecuarista ? pecuaristas_ : propriedades_;
        const auto match = table.find(text(pecuarista ? "cpf" : "car"));
        // An unknown key answers 200 with the body false, not 404.
        if (match == table.end()) return json(200, false);
        // A hit answers a one-element array holding its id and status.
        return json(200, Json::array({{{"id", match->second.first}, {"status", match->second.second}}}));
    }
    if (verb == "GET" && path.starts_with("/vinculos/")) {
        Json links = Json::array();
        for (const auto& [propriedade, pecuarista] : vinculos_) {
            // GET /vinculos/55 lists every pair added for property "55", duplicates included; none
            // gives [].
            if (propriedade == lastSegment(path)) links.push_back({{"propriedade", propriedade}, {"pecuarista", pecuarista}});
        }
        return json(200, links);
    }
    if (verb == "GET" && (path.starts_with("/solicitacao/") || path.starts_with("/monitoramento/"))) {
        const auto& table = path.starts_with("/solicitacao/") ? solicitacoes_ : monitoramentos_;
        const auto match = table.find(lastSegment(path));
        // The stored text is returned verbatim, unparsed; an unknown id gives "[]".
        return {200, match == table.end() ? "[]" : match->second, {}, {}, false, false};
    }
    if (verb == "POST" && path.ends_with("/files")) {
        const FormPart* file = request.part("file");
        if (file == nullptr) return refusal(400, "Arquivo não enviado");
        // nextId_ is one counter shared by uploads, registrations, links and requests, so ids
        // never repeat across them: the first such POST gets 1, the next 2.
        const auto id = ++nextId_;
        return json(200, Json{{"error", false},
                              {"message", "Arquivo enviado com sucesso"},
                              {"dados",
                               {{"insert_id", id},
                                {"url", "https://arquivos.niceplanet.example/" + std::to_string(id) + "/" +
                                            file->filename}}}});
    }
    if (verb == "POST" && (path == "/pecuarista" || path == "/propriedade")) {
        auto& table = path == "/pecuarista" ? pecuaristas_ : propriedades_;
        const std::string key = text(path == "/pecuarista" ? "cpf" : "car");
        // An empty key is never reported as a duplicate and is not stored below, though it still
        // gets an id.
        if (const auto known = table.find(key); !key.empty() && known != table.end()) {
            return json(200, Json{{"error", true},
                                  {"message", "Registro já cadastrado"},
                                  {"dados", Json::array({{{"id", known->second.first}, {"status", known->second.second}}})}});
        }
        const auto id = ++nextId_;
        // New records are stored as "Ativo" with the id as text, so a later search finds them.
        if (!key.empty()) table[key] = {std::to_string(id), "Ativo"};
        return json(200, Json{{"error", false}, {"message", "Cadastro realizado com sucesso"}, {"insert_id", id}});
    }
    if (verb == "POST" && (path == "/vinculo" || path == "/nfe" || path == "/gta")) {
        return json(200, Json{{"error", false}, {"message", "Cadastro realizado com sucesso"}, {"insert_id", ++nextId_}});
    }
    if (verb == "POST" && path == "/solicitacao") {
        const auto id = ++nextId_;
        // A new request is stored as "Aguardando", so a later GET /solicitacao/<id> returns it
        // until setSolicitacao replaces it.
        solicitacoes_[std::to_string(id)] =
            Json::array({{{"status", "Aguardando"}, {"status_solicitacao", "0"}, {"parecer", ""}, {"data_conclusao", ""}}})
                .dump();
        return json(200, Json{{"error", false},
                              {"status", "Solicitação registrada"},
                              {"status_solicitacao", "0"},
                              {"insert_id", id},
                              {"data_solicitacao", "2026-12-01 08:30:00"},
                              {"data_conclusao", ""}});
    }
    // Any PUT to a non-empty path succeeds without changing any state.
    if (verb == "PUT" && !path.empty()) {
        return json(200, Json{{"error", false}, {"message", "Alteração realizada com sucesso"}});
    }
    // Every other verb and path combination gets 404 naming both.
    return refusal(404, "Rota não encontrada: " + verb + " " + path);
}

}  // namespace molvanta::sandbox
