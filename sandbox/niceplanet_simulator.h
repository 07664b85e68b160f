#pragma once

#include "sandbox/simulator_server.h"
#include "sandbox/test_certificates.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace molvanta::sandbox {

// One part of a multipart/form-data body.
struct FormPart {
    std::string name;
    std::string filename;     // empty for a plain field
    std::string contentType;  // empty when the part names none
    std::string data;
    HeaderLines headers;  // the part's own header lines, in order
};

// One request as the NicePlanet simulator received it.
struct NicePlanetRequest {
    std::string method;
    std::string path;        // as sent, query included
    HeaderLines headers;     // every header line, in order, duplicates kept next to the first of their name
    std::string body;        // raw bytes
    std::vector<FormPart> parts;  // filled when the body is multipart/form-data

    std::string header(const std::string& name) const;  // first of that name, case-insensitive; "" when absent
    std::size_t headerCount(const std::string& name) const;
    const FormPart* part(const std::string& name) const;  // nullptr when absent
};

// A scripted answer. Without one the simulator plays a small NicePlanet:
// see NicePlanetSimulator.
struct NicePlanetAnswer {
    int status = 200;
    std::string body;
    std::string trailing;                // sent right after the body (stray text after the JSON)
    std::chrono::milliseconds delay{0};  // wait before answering
    bool close = false;                  // drop the connection without answering
    bool once = false;                   // used for the next matching request only
};

// An answer with a status and a body; set the other fields on the result.
NicePlanetAnswer answerWith(int status, std::string body);

// A stand-in for the NicePlanet service on loopback, speaking HTTPS with a
// certificate of a throw-away CA.
//
// Unscripted behaviour: POST /autenticacao with the configured email, senha
// and dominio answers {"X-Token": <fresh token>}, otherwise 401 with
// {"error":true,"message":...}. Every other route wants a token it issued in
// the X-Token header, else 401. POST /pecuarista, /propriedade, /vinculo,
// /nfe, /gta and /solicitacao answer a new insert_id; PUT answers
// {"error":false,...}; POST .../files answers {"error":false,"dados":
// {"insert_id":N,"url":...}}; /pecuarista/buscar, /propriedade/buscar,
// /vinculos/<id>, /solicitacao/<id> and /monitoramento/<id> answer what the
// lookup tables below hold (false or [] when nothing matches).
class NicePlanetSimulator {
public:
    // Port 0 picks a free port. Listens on 127.0.0.1.
    explicit NicePlanetSimulator(const TlsFiles& tls, int port = 0);
    ~NicePlanetSimulator();  // stops and joins every connection
    NicePlanetSimulator(const NicePlanetSimulator&) = delete;
    NicePlanetSimulator& operator=(const NicePlanetSimulator&) = delete;

    int port() const;
    // https://127.0.0.1:<port> (or another host name, e.g. "localhost")
    std::string baseUrl(const std::string& host = "127.0.0.1") const;
    const TlsFiles& tls() const { return tls_; }

    // The account that /autenticacao accepts.
    void setCredentials(const std::string& email, const std::string& senha, const std::string& dominio);

    // Answers for a verb and a path. The path is matched without the query;
    // a path ending in "*" matches any path that starts with the rest. "*"
    // as verb matches any verb. Later settings win over earlier ones.
    void setAnswer(const std::string& method, const std::string& path, NicePlanetAnswer answer);
    // Script lines: VERB PATH STATUS [delay=MS] [close] [BODY...]; "#" starts a comment.
    void loadScript(const std::filesystem::path& file);
    void loadScriptText(const std::string& text);
    void clearAnswers();

    // Lookup tables of the unscripted service.
    void addPecuarista(const std::string& cpf, const std::string& id, const std::string& status = "Ativo");
    void addPropriedade(const std::string& car, const std::string& id, const std::string& status = "Ativo");
    void addVinculo(const std::string& propriedade, const std::string& pecuarista);
    // Bodies of GET /solicitacao/<id> and GET /monitoramento/<id>.
    void setSolicitacao(const std::string& id, const std::string& jsonBody);
    void setMonitoramento(const std::string& id, const std::string& jsonBody);

    std::vector<NicePlanetRequest> requests() const;
    void clearRequests();
    std::vector<std::string> issuedTokens() const;
    // Called for every request after it is recorded (e.g. to print it).
    void onRequest(std::function<void(const NicePlanetRequest&)> listener);

private:
    SimulatorReply respond(SimulatorRequest& read);
    NicePlanetAnswer answer(const NicePlanetRequest& request);
    NicePlanetAnswer unscripted(const NicePlanetRequest& request);
    bool scripted(const NicePlanetRequest& request, NicePlanetAnswer& found);
    void waitFor(std::chrono::milliseconds duration);

    TlsFiles tls_;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::string email_ = "integracao@molvanta.example", senha_ = "demo", dominio_ = "molvanta";
    std::vector<std::pair<std::pair<std::string, std::string>, NicePlanetAnswer>> script_;
    std::map<std::string, std::pair<std::string, std::string>> pecuaristas_, propriedades_;  // key -> id, status
    std::vector<std::pair<std::string, std::string>> vinculos_;
    std::map<std::string, std::string> solicitacoes_, monitoramentos_;
    std::set<std::string> tokens_;
    std::vector<std::string> issued_;
    long long nextId_ = 1000;
    std::vector<NicePlanetRequest> requests_;
    std::function<void(const NicePlanetRequest&)> listener_;
    std::unique_ptr<SimulatorServer> server_;
};

}  // namespace molvanta::sandbox
