// The registration calls: what crosses the wire, what the record and the
// answer text hold, and the integration-log rows.
#include "tests/niceplanet/niceplanet_fixture.h"

#include "common/settings.h"
#include "db/database_registry.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <algorithm>
#include <functional>
#include <thread>

namespace molvanta::niceplanet::test {
namespace {

using Json = nlohmann::ordered_json;

// Each registration call crosses the wire twice, authentication first and the operation second, so
// wire[1] is the POST and its X-Token must be the first token the simulator issued; the log
// mirrors this with the authentication row at index 0 and the call's row at index 1, both keyed
// "PEC " plus the id.
TEST_F(NicePlanetClientTest, InserirPecuaristaAuthenticatesPostsAndLogsBothExchanges) {
    std::string jsonRetorno;
    const std::string request = R"({"cpf":"123.456.789-09","nome":"JOSE"})";
    const auto result = client->inserirPecuarista("77", request, jsonRetorno);

    const auto wire = requests();
    // ASSERT rather than EXPECT: an extra or missing exchange would make every index below point
    // at the wrong request.
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[1].method, "POST");
    EXPECT_EQ(wire[1].path, "/pecuarista");
    EXPECT_EQ(wire[1].body, request);
    EXPECT_EQ(wire[1].header("X-Token"), simulator.issuedTokens().at(0));
    // Counting the header as well as reading it catches a Content-Type sent twice, which a lookup
    // of the first value would let through.
    EXPECT_EQ(wire[1].headerCount("Content-Type"), 1u);
    EXPECT_EQ(wire[1].header("Content-Type"), "application/json");

    const Json answer = Json::parse(jsonRetorno);
    // The record's identifier is the answer's numeric insert_id written as decimal text, so an
    // insert_id of 5 must come back as "5"; an empty status marks success.
    EXPECT_EQ(result.idPecuarista, std::to_string(answer["insert_id"].get<long long>()));
    EXPECT_EQ(result.status, "");

    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("chave"), "PEC 77");
    // The call's row is expected under resource "2"; only the key of the authentication row is
    // checked here.
    EXPECT_EQ(log[1].at("id_integracao_recurso"), "2");
    EXPECT_EQ(log[1].at("chave"), "PEC 77");
    EXPECT_EQ(log[1].at("identificador"), "Pecuarista - 77");
    EXPECT_EQ(log[1].at("situacao"), "Executada");
    EXPECT_EQ(log[1].at("mensagem_retorno"), "Operação realizada com sucesso!");
    EXPECT_EQ(log[1].at("json_envio"), request);
    EXPECT_EQ(log[1].at("json_retorno"), jsonRetorno);

    // The next operation authenticates again, with a token of its own.
    client->alterarPecuarista("77", request, jsonRetorno);
    // The PUT must carry the second token, so a token kept from the first call would fail this
    // check.
    ASSERT_EQ(simulator.issuedTokens().size(), 2u);
    EXPECT_EQ(lastRequest().header("X-Token"), simulator.issuedTokens().at(1));
    EXPECT_EQ(lastRequest().method, "PUT");
    expectNoSecretInTheLog();
}

// One registration call, by name.
using Registrar = std::function<std::pair<std::string, std::string>(tNicePlanetAPI&, const std::string& id,
                                                                   const std::string& json, std::string& retorno)>;

// Wraps any registration member function, whatever record type it returns, into a Registrar that
// yields the chosen id field and the record's status, so one table can drive calls returning
// different records; both member pointers are captured by value.
template <typename Record>
Registrar call(Record (tNicePlanetAPI::*operation)(const std::string&, const std::string&, std::string&),
               std::string Record::*idField) {
    return [=](tNicePlanetAPI& c, const std::string& id, const std::string& json, std::string& retorno) {
        const Record r = (c.*operation)(id, json, retorno);
        return std::pair{r.*idField, r.status};
    };
}

// Each case scripts one answer for a method and path, makes the call with id "88" and a fixed
// request, then checks the record's id and status, the text the caller gets in retorno, and the
// last log row's situacao, json_retorno and mensagem_retorno.
TEST_F(NicePlanetClientTest, AnswersAreReadByTheCallsReading) {
    using namespace std::string_literals;
    // For a refused HTTP status neither the caller nor the log sees the served body ({"x":1});
    // both get this built error naming the status line instead, as the "refused status" case
    // expects.
    const std::string failure = R"({"status":"error","message":"HTTP/1.1 500 Internal Server Error"})";
    // A case leaves status_ empty when the record's status is not pinned (the two "not JSON"
    // cases), and leaves aoChamador empty when the caller gets the same text the log keeps.
    const struct {
        const char* what;
        Registrar registrar;
        const char* method;
        const char* path;
        int status;
        std::string body;
        std::string id;      // expected identifier
        std::string status_;  // expected record status
        std::string retorno;  // expected answer in the log
        const char* situacao;
        // Expected jsonRetorno when it is not the logged answer: an answer
        // that refuses nothing but gives no identifier reaches the caller
        // as a failure.
        std::string aoChamador = {};
    } cases[] = {
        {"known rancher", call(&tNicePlanetAPI::inserirPecuarista, &TPecuarista::idPecuarista), "POST", "/pecuarista",
         200, R"({"error":true,"message":"Já existe","dados":[{"id":"9","status":"Ativo"}]})", "9", "Ativo",
         R"({"error":true,"message":"Já existe","dados":[{"id":"9","status":"Ativo"}]})", "Executada"},
        {"refusal", call(&tNicePlanetAPI::inserirPropriedade, &TPropriedade::idPropriedade), "POST", "/propriedade", 200,
         R"({"error":true,"message":"CAR inválido"})", "", "CAR inválido", R"({"error":true,"message":"CAR inválido"})",
         "Falha"},
        {"empty dados", call(&tNicePlanetAPI::inserirVinculo, &TVinculo::idVinculo), "POST", "/vinculo", 200,
         R"({"error":false,"dados":[]})", "", "Retorno do serviço NicePlanet: \"dados\" sem registro",
         R"({"error":false,"dados":[]})", "Falha",
         R"({"Erro":"Retorno do serviço NicePlanet: \"dados\" sem registro"})"},
        {"no insert_id", call(&tNicePlanetAPI::inserirPecuarista, &TPecuarista::idPecuarista), "POST", "/pecuarista",
         200, R"({"message":"ok"})", "",
         "Retorno do serviço NicePlanet sem \"insert_id\": nenhum identificador foi atribuído", R"({"message":"ok"})",
         "Falha", R"({"Erro":"Retorno do serviço NicePlanet sem \"insert_id\": nenhum identificador foi atribuído"})"},
        {"refused status", call(&tNicePlanetAPI::inserirNFe, &TNFe::idNFe), "POST", "/nfe", 500, R"({"x":1})", "",
         "HTTP/1.1 500 Internal Server Error", failure, "Falha"},
        {"error of the wrong type", call(&tNicePlanetAPI::inserirGTA, &TGTA::idGTA), "POST", "/gta", 200,
         R"({"error":"sim","insert_id":3})", "", "Retorno do serviço NicePlanet: \"error\" não é booleano",
         R"({"error":"sim","insert_id":3})", "Falha",
         R"({"Erro":"Retorno do serviço NicePlanet: \"error\" não é booleano"})"},
        {"stray text cut", call(&tNicePlanetAPI::inserirGTA, &TGTA::idGTA), "POST", "/gta", 200,
         "{\"error\":false,\"insert_id\":41}\r\n<!-- fim -->", "41", "", R"({"error":false,"insert_id":41})",
         "Executada"},
        {"update keeps the id", call(&tNicePlanetAPI::alterarVinculo, &TVinculo::idVinculo), "PUT", "/vinculo", 200,
         R"({"error":false})", "88", "", R"({"error":false})", "Executada"},
        {"update refused", call(&tNicePlanetAPI::alterarNFe, &TNFe::idNFe), "PUT", "/nfe", 200,
         R"({"error":true,"message":"Nota cancelada"})", "", "Nota cancelada",
         R"({"error":true,"message":"Nota cancelada"})", "Falha"},
        {"not JSON", call(&tNicePlanetAPI::alterarPecuarista, &TPecuarista::idPecuarista), "PUT", "/pecuarista", 200,
         "<html>", "", "", "<html>", "Falha"},
        // Answers in Windows-1252 reach the caller and the log as UTF-8.
        {"refusal in cp1252", call(&tNicePlanetAPI::inserirPecuarista, &TPecuarista::idPecuarista), "POST",
         "/pecuarista", 200, "{\"error\":true,\"message\":\"Usu\xE1rio j\xE1 cadastrado \x96 CPF\"}", "",
         "Usuário já cadastrado – CPF", R"({"error":true,"message":"Usuário já cadastrado – CPF"})", "Falha"},
        {"not JSON, in cp1252", call(&tNicePlanetAPI::alterarPecuarista, &TPecuarista::idPecuarista), "PUT",
         "/pecuarista", 200, "<html>Servi\xE7o indispon\xEDvel\x00"s, "", "", "<html>Serviço indisponível\uFFFD",
         "Falha"},
    };
    for (const auto& c : cases) {
        script(c.method, c.path, c.status, c.body);
        std::string retorno;
        // "88" is the id of every case; for updates it is also the id expected back ("update keeps
        // the id"), since an update answer carries no insert_id.
        const auto [id, status] = c.registrar(*client, "88", R"({"a":"b"})", retorno);
        EXPECT_EQ(id, c.id) << c.what;
        // An empty expectation skips only this check; mensagem_retorno below is still compared
        // with whatever status the record holds.
        if (!c.status_.empty()) {
            EXPECT_EQ(status, c.status_) << c.what;
        }
        // Worked case: for "empty dados" the log keeps the service's {"error":false,"dados":[]}
        // while the caller gets {"Erro":...} carrying the failure text.
        EXPECT_EQ(retorno, c.aoChamador.empty() ? c.retorno : c.aoChamador) << c.what;
        const auto log = lastLogRow();
        EXPECT_EQ(log.at("situacao"), c.situacao) << c.what;
        EXPECT_EQ(log.at("json_retorno"), c.retorno) << c.what;
        // On a failure the log's message must equal the record's status, e.g. "CAR inválido" in
        // both; on success it is the fixed success text whatever the status holds.
        EXPECT_EQ(log.at("mensagem_retorno"), c.situacao == std::string("Falha") ? status : "Operação realizada com sucesso!")
            << c.what;
    }
    expectNoSecretInTheLog();
}

TEST_F(NicePlanetClientTest, AnEmptyRequestOrIdentifierSendsNothingButWhatItMust) {
    std::string retorno;
    // An empty request fails before authentication: status and retorno carry the same message,
    // nothing crosses the wire and nothing is logged.
    auto pecuarista = client->inserirPecuarista("77", "", retorno);
    EXPECT_EQ(pecuarista.status, "JSON de Envio está vazio.");
    EXPECT_EQ(retorno, R"({"Erro":"JSON de Envio está vazio."})");
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(logRows().empty());  // a fresh client has no resource to log under

    // Request counts are cumulative across calls, so one request here is the authentication alone;
    // the log key becomes "PEC " with nothing after the space.
    pecuarista = client->inserirPecuarista("", R"({"cpf":"1"})", retorno);
    EXPECT_EQ(requests().size(), 1u);  // the authentication only
    // retorno still held the earlier error text; this call overwrites it with an empty string.
    EXPECT_EQ(retorno, "");
    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].at("chave"), "PEC ");
    EXPECT_EQ(log[1].at("id_integracao_recurso"), "1");
    EXPECT_EQ(log[1].at("situacao"), "Executada");
    EXPECT_EQ(log[1].at("mensagem_retorno"), "Operação realizada com sucesso!");
}

TEST_F(NicePlanetClientTest, AFailedAuthenticationEndsTheCallWithItsAnswer) {
    // The simulator now expects a password other than the client's, so the authentication is
    // refused and the operation is never sent.
    simulator.setCredentials("integracao@molvanta.example", "outra", "molvanta");
    std::string retorno;
    const auto result = client->alterarArquivoPropriedade("31", R"({"descricao":"x"})", retorno);
    EXPECT_EQ(result.idArquivo, "");
    EXPECT_EQ(result.status, "HTTP/1.1 401 Unauthorized");
    // retorno is built from the 401 status line the same way the refused-status case builds its
    // text from a 500.
    EXPECT_EQ(retorno, R"({"status":"error","message":"HTTP/1.1 401 Unauthorized"})");
    EXPECT_EQ(requests().size(), 1u);
    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    // The call's own row also sits under resource "1", names the operation with the id, and
    // repeats the authentication's json_envio rather than the operation's request.
    EXPECT_EQ(log[1].at("id_integracao_recurso"), "1");
    EXPECT_EQ(log[1].at("identificador"), "Arquivo Proprietario - 31");
    EXPECT_EQ(log[1].at("situacao"), "Falha");
    EXPECT_EQ(log[1].at("json_envio"), log[0].at("json_envio"));
    expectNoSecretInTheLog();
}

TEST_F(NicePlanetClientTest, DocumentUploadsSendTheFileAndReturnItsAddress) {
    const auto file = erp.folder() / "CAR_31.pdf";
    std::ofstream(file, std::ios::binary) << "%PDF-1.4 CAR";
    // The request names the file by path under "file"; the other fields are expected to arrive as
    // form parts of their own.
    const Json request{{"id_propriedade", "601"}, {"descricao", "CAR"}, {"file", file.string()}};
    std::string retorno;
    auto arquivo = client->inserirArquivoPropriedade("31", request.dump(), retorno);
    const auto wire = lastRequest();
    EXPECT_EQ(wire.path, "/propriedade/files");
    EXPECT_EQ(wire.headerCount("Content-Type"), 1u);
    EXPECT_TRUE(wire.header("Content-Type").starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(wire.headerCount("Content-Encoding"), 0u);
    ASSERT_NE(wire.part("file"), nullptr);
    EXPECT_EQ(wire.part("file")->data, "%PDF-1.4 CAR");
    EXPECT_EQ(wire.part("id_propriedade")->data, "601");
    EXPECT_FALSE(arquivo.idArquivo.empty());
    // The simulator's default answer builds the address from its own host, the assigned id and the
    // file's name, so it must end in "/CAR_31.pdf".
    EXPECT_EQ(arquivo.url, "https://arquivos.niceplanet.example/" + arquivo.idArquivo + "/CAR_31.pdf");
    EXPECT_EQ(lastLogRow().at("identificador"), "Arquivo Propriedade - 31");

    script("POST", "/pecuarista/files", 200, R"({"error":false,"insert_id":5,"url":"https:\\/\\/a.example\\/5.pdf"})");
    arquivo = client->inserirArquivoPecuarista("32", request.dump(), retorno);
    EXPECT_EQ(arquivo.idArquivo, "5");
    EXPECT_EQ(arquivo.url, "https://a.example/5.pdf");

    script("POST", "/pecuarista/files", 200, R"({"error":true,"message":"Arquivo grande"})");
    arquivo = client->inserirArquivoPecuarista("32", request.dump(), retorno);
    EXPECT_EQ(arquivo.idArquivo, "");
    EXPECT_EQ(arquivo.url, "");
    EXPECT_EQ(arquivo.status, "Arquivo grande");
}

TEST_F(NicePlanetClientTest, AHangingServiceEndsTheCallWithinTheReadTimeOut) {
    auto hang = sandbox::answerWith(200, R"({"insert_id":1})");
    // The answer is held back for 30 seconds, far past the read timeout, so only the timeout can
    // end the call in time.
    hang.delay = std::chrono::seconds(30);
    simulator.setAnswer("POST", "/nfe", hang);
    std::string retorno;
    const auto start = std::chrono::steady_clock::now();
    const auto result = client->inserirNFe("12", R"({"chave":"x"})", retorno);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));  // ReadTimeout=2, not the 30 s
    EXPECT_EQ(result.idNFe, "");
    EXPECT_FALSE(result.status.empty());
    EXPECT_EQ(lastLogRow().at("situacao"), "Falha");
}

TEST_F(NicePlanetClientTest, AnUntrustedCertificateIsRefused) {
    const auto other = sandbox::generateTestCertificates(erp.folder() / "other-ca");
    // With CAFile pointing at another generated authority, the simulator's certificate no longer
    // chains to the configured one.
    writeIniValue(erp.configFile(), "HTTP", "CAFile", other.caCertificate.string());
    std::string retorno;
    const auto result = client->inserirPecuarista("77", R"({"cpf":"1"})", retorno);
    EXPECT_EQ(result.idPecuarista, "");
    EXPECT_NE(result.status.find("SSL"), std::string::npos) << result.status;
    // The failure comes before any request, the authentication included, reaches the simulator.
    EXPECT_TRUE(requests().empty());
}

TEST_F(NicePlanetClientTest, AnAcceptedIdentifierOutlivesAFailedLogWrite) {
    // The log refuses the call's own row only; the authentication's row goes in.
    erp.execute("DROP TABLE vorteq_mat.integracao_log");
    // The CHECK refuses any row under resource 10, the resource this test expects the GTA call's
    // row to carry.
    erp.execute(R"SQL(CREATE TABLE vorteq_mat.integracao_log (
  id_integracao_log NUMBER(15), id_integracao_recurso NUMBER(10) CHECK (id_integracao_recurso <> 10), timestamp_log DATE,
  identificador VARCHAR2(500), chave VARCHAR2(500), situacao VARCHAR2(100),
  json_envio CLOB, json_retorno CLOB, mensagem_retorno CLOB, resolve_integracao NUMBER(1),
  id_resolve_integracao NUMBER(15), id_molvantaapi_contingencia NUMBER(15)))SQL");
    script("POST", "/gta", 200, R"({"error":false,"insert_id":4242})");
    std::string retorno;
    try {
        client->inserirGTA("5", R"({"a":1})", retorno);
        ADD_FAILURE() << "no failure";
    } catch (const FalhaLogIntegracao& e) {
        // The exception carries the id the service accepted (4242) and an empty url, so a caller
        // still learns what was assigned.
        EXPECT_EQ(e.id, "4242");
        EXPECT_EQ(e.url, "");
    }
    // retorno is filled before the log write fails, so the answer survives the throw.
    EXPECT_EQ(retorno, R"({"error":false,"insert_id":4242})");
    EXPECT_EQ(logRows().size(), 1u);
}

TEST_F(NicePlanetClientTest, ConcurrentCallsEachRunOnTheirOwnConnection) {
    std::vector<std::string> ids(4);
    std::vector<std::thread> calls;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        calls.emplace_back([this, i, &ids] {
            // Each thread sets the demo ERP's caller as its call context for as long as the
            // thread's scope lasts.
            const CallContextScope callScope(sandbox::DemoErp::caller());
            const auto connection = db::connectionFor("data_base");
            tNicePlanetAPI own(*connection);
            std::string retorno;
            ids[i] = own.inserirNFe(std::to_string(i), R"({"chave":"x"})", retorno).idNFe;
        });
    }
    for (auto& call : calls) call.join();
    std::sort(ids.begin(), ids.end());
    // After sorting, std::unique returns end only when no two neighbours are equal, that is when
    // every id differs.
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // An empty string sorts before any other text, so a non-empty front proves no id is empty.
    EXPECT_NE(ids.front(), "");
    EXPECT_EQ(logRows().size(), 8u);  // an authentication and a call each
    EXPECT_EQ(simulator.issuedTokens().size(), 4u);
}

}  // namespace
}  // namespace molvanta::niceplanet::test
