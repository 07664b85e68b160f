// Configuration lookups, authentication, transports and free functions.
#include "tests/niceplanet/niceplanet_fixture.h"

#include "common/exchange_counters.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace molvanta::niceplanet::test {
namespace {

using Json = nlohmann::ordered_json;

// RetornaUltimaPosicao gives a 1-based position, with 0 meaning not found: in "a}b}c" the last "}"
// is at index 3, so it reports 4. An empty haystack also gives 0, and the test also pins 0 for a
// two-character needle that ends the text.
TEST(FreeFunctions, RetornaUltimaPosicao) {
    EXPECT_EQ(RetornaUltimaPosicao("a}b}c", "}"), 4);
    EXPECT_EQ(RetornaUltimaPosicao("abc", "}"), 0);
    EXPECT_EQ(RetornaUltimaPosicao("", "}"), 0);
    EXPECT_EQ(RetornaUltimaPosicao("a}}", "}}"), 0);
}

// corrigeJSON keeps the text up to and including the last closing brace, so the trailing CRLF and
// HTML junk go. Text with no brace at all becomes empty.
TEST(FreeFunctions, CorrigeJsonDropsWhatFollowsTheLastBrace) {
    EXPECT_EQ(corrigeJSON("{\"a\":{\"b\":1}}\r\n<br>lixo"), "{\"a\":{\"b\":1}}");
    EXPECT_EQ(corrigeJSON("sem chaves"), "");
}

// An answer date "YYYY-MM-DD hh:mm:ss" is reordered to "DD/MM/YYYY" with the time kept. A bare
// date keeps no time part, and a blank string gives an empty result.
TEST(FreeFunctions, FormataDataRearrangesAnAnswerDate) {
    EXPECT_EQ(formataData("2026-12-01 08:30:00"), "01/12/2026 08:30:00");
    EXPECT_EQ(formataData("2026-12-01"), "01/12/2026");
    EXPECT_EQ(formataData("   "), "");
}

// The quote, backslash and newline in the message must survive a parse back into the same value,
// so the message is escaped. The second check pins the compact form, with no spaces.
TEST(FreeFunctions, CriarJsonErrorIsValidJsonWhateverTheMessage) {
    const std::string message = "Falhou: \"aspas\" e \\ barra\n";
    const auto text = criarJsonError(message);
    EXPECT_EQ(Json::parse(text), (Json{{"Erro", message}}));
    EXPECT_EQ(criarJsonError("ok"), R"({"Erro":"ok"})");
}

// Building the client reads the SMGEO row only: host and port text come from the row. No resource
// is selected until set_servico runs, and nothing goes to the network.
TEST_F(NicePlanetClientTest, CreateLoadsTheSmgeoRowAndSelectsNoResource) {
    tNicePlanetAPIPeer peer{*client};
    EXPECT_EQ(peer.host(), simulator.baseUrl());
    EXPECT_EQ(peer.porta(), std::to_string(simulator.port()));
    EXPECT_EQ(peer.usuario(), "integracao@molvanta.example");
    EXPECT_EQ(peer.servicoIdRecurso(), 0);
    EXPECT_EQ(peer.servicoHost(), "");
    EXPECT_TRUE(requests().empty());
}

// Row 7's URL has a port, so porta becomes the text after its second colon, path included
// ("8443/api/v1"). Row 8 has no second colon, so porta takes the whole URL. Id 99 has no row, so
// the fields keep row 8's values.
TEST_F(NicePlanetClientTest, SetHostKeepsThePortTextAfterTheSecondColon) {
    erp.execute(R"SQL(INSERT INTO vorteq_mat.integracao_api (id_integracao_api, nome, url)
VALUES (7, 'OUTRA', 'https://np.example:8443/api/v1'))SQL");
    erp.execute(R"SQL(INSERT INTO vorteq_mat.integracao_api (id_integracao_api, nome, url)
VALUES (8, 'SEM_PORTA', 'https://np.example/api'))SQL");
    tNicePlanetAPIPeer peer{*client};
    peer.set_host(7);
    EXPECT_EQ(peer.host(), "https://np.example:8443/api/v1");
    EXPECT_EQ(peer.porta(), "8443/api/v1");
    peer.set_host(8);
    EXPECT_EQ(peer.porta(), "https://np.example/api");
    peer.set_host(99);  // no row: nothing changes
    EXPECT_EQ(peer.host(), "https://np.example/api");
}

// The padded, mixed-case name still selects resource 2, whose host is the API URL followed by
// "/pecuarista".
TEST_F(NicePlanetClientTest, SetServicoFindsTheResourceUnderThePrincipalApi) {
    tNicePlanetAPIPeer peer{*client};
    EXPECT_TRUE(peer.set_servico("  PECUARISTA_novo "));
    EXPECT_EQ(peer.servicoIdRecurso(), 2);
    EXPECT_EQ(peer.servicoHost(), simulator.baseUrl() + "/pecuarista");

    // NicePlanet configured as a secondary row: its principal's URL, credentials and resources count.
    erp.execute(R"SQL(INSERT INTO vorteq_mat.integracao_api (id_integracao_api, id_integracao_api_principal, nome, url, usuario)
VALUES (9, 1, 'SMGEO_FILIAL', 'https://filial.example', 'filial@x'))SQL");
    // NICEPLANET_ID_API now names row 9, which points at principal row 1. The checks show that the
    // user and URL still come from the principal rather than from row 9.
    erp.execute("UPDATE VORTEQ_PEC.PARAMETRO_ORDEM_COMPRA_GADO SET NICEPLANET_ID_API = 9");
    erp.execute("UPDATE vorteq_mat.integracao_recurso SET stored_procedure = 'nfe' WHERE id_integracao_recurso = 8");
    // "nfe_nova" resolves to resource 8, whose stored_procedure was just set to "nfe". That value
    // is appended to the host with no separator added.
    EXPECT_TRUE(peer.set_servico("nfe_nova"));
    EXPECT_EQ(peer.usuario(), "integracao@molvanta.example");
    EXPECT_EQ(peer.servicoHost(), simulator.baseUrl() + "nfe");  // plain concatenation
}

// An unknown resource throws with this exact text. After the SMGEO row is renamed, it still throws
// runtime_error, and neither case sends a request.
TEST_F(NicePlanetClientTest, AResourceThatIsNotConfiguredFailsWithOrWithoutTheServiceRow) {
    tNicePlanetAPIPeer peer{*client};
    const std::string message = "Recurso inexistente não parametrizado na MolvantaAPI! Por farvor verifique";
    try {
        peer.set_servico("inexistente");
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(e.what(), message);
    }
    erp.execute("UPDATE vorteq_mat.integracao_api SET nome = 'OUTRO' WHERE nome = 'SMGEO'");
    EXPECT_THROW(peer.set_servico("inexistente"), std::runtime_error);
    EXPECT_TRUE(requests().empty());
}

// The exchanges of a service with one outcome, for /metrics.
std::uint64_t smgeoExchanges(ExchangeOutcome outcome) {
    // Scans every counter entry for the SMGEO service with the given outcome, and returns 0 when
    // none exists yet. The tests use it to compare values taken before and after a call.
    for (const auto& c : exchangeCounts())
        if (c.service == "SMGEO" && c.outcome == outcome) return c.count;
    return 0;
}

// Each call authenticates anew, so the two tokens differ, and the simulator lists them in issue
// order. The password is sent on the wire but must not appear in jsonEnviado.
TEST_F(NicePlanetClientTest, AuthenticationGetsAFreshTokenAndLogsNoSecret) {
    const auto concludedBefore = smgeoExchanges(ExchangeOutcome::Concluded);
    const auto first = client->autenticacao("77", "PEC");
    const auto second = client->autenticacao("77", "PEC");
    EXPECT_EQ(first.status, "Autenticado");
    EXPECT_EQ(first.smessage, "");
    EXPECT_EQ(simulator.issuedTokens(), (std::vector<std::string>{first.token, second.token}));
    EXPECT_NE(first.token, second.token);
    EXPECT_EQ(first.jsonEnviado.find(senha), std::string::npos);

    const auto wire = requests().at(0);
    EXPECT_EQ(wire.method, "POST");
    EXPECT_EQ(wire.path, "/autenticacao");
    EXPECT_EQ(wire.body, std::string(R"({"email":"integracao@molvanta.example","senha":")") + senha +
                             R"(","dominio":"molvanta"})");
    // Authentication sends exactly one JSON Content-Type header and no X-Token header.
    EXPECT_EQ(wire.headerCount("Content-Type"), 1u);
    EXPECT_EQ(wire.header("Content-Type"), "application/json");
    EXPECT_EQ(wire.headerCount("X-Token"), 0u);

    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    // Called with ("77", "PEC"), the log row gets resource 1, key "PEC 77" and identifier "PEC -
    // 77". The password and the returned token are masked with asterisks.
    EXPECT_EQ(log[0].at("id_integracao_recurso"), "1");
    EXPECT_EQ(log[0].at("chave"), "PEC 77");
    EXPECT_EQ(log[0].at("identificador"), "PEC - 77");
    EXPECT_EQ(log[0].at("situacao"), "Executada");
    EXPECT_EQ(log[0].at("json_envio"), R"({"email":"integracao@molvanta.example","senha":"********","dominio":"molvanta"})");
    EXPECT_EQ(log[0].at("json_retorno"), R"({"X-Token":"********"})");
    EXPECT_EQ(log[0].at("resolve_integracao"), "0");
    EXPECT_EQ(log[0].at("id_molvantaapi_contingencia"), "0");
    // Each of the two authentications counts one concluded SMGEO exchange.
    EXPECT_EQ(smgeoExchanges(ExchangeOutcome::Concluded), concludedBefore + 2);
    expectNoSecretInTheLog();
}

// Four refusals each leave the token and status empty and count one pending exchange. The message
// comes from the server's "message" member, or from the HTTP status line, or from a fixed text
// when the token holds CR/LF. With neither a token nor a message, the message stays empty. The log
// row repeats the same message.
TEST_F(NicePlanetClientTest, RefusedAuthenticationsGiveNoToken) {
    const struct {
        const char* what;
        int status;
        std::string body;
        std::string smessage;
    } cases[] = {
        {"empty token", 200, R"({"X-Token":"","message":"Conta bloqueada"})", "Conta bloqueada"},
        {"no token, no message", 200, R"({"ok":false})", ""},
        {"refused status", 401, R"({"message":"nao"})", "HTTP/1.1 401 Unauthorized"},
        {"token with a line break", 200, R"({"X-Token":"abc\r\nX-Evil: 1"})",
         "Token de autenticação inválido recebido do serviço NicePlanet"},
    };
    for (const auto& c : cases) {
        script("POST", "/autenticacao", c.status, c.body);
        const auto pendingBefore = smgeoExchanges(ExchangeOutcome::Pending);
        const auto auth = client->autenticacao("5", "OC");
        EXPECT_EQ(smgeoExchanges(ExchangeOutcome::Pending), pendingBefore + 1) << c.what;
        EXPECT_EQ(auth.token, "") << c.what;
        EXPECT_EQ(auth.status, "") << c.what;
        EXPECT_EQ(auth.smessage, c.smessage) << c.what;
        const auto log = lastLogRow();
        EXPECT_EQ(log.at("situacao"), "Falha na Execução") << c.what;
        EXPECT_EQ(log.at("mensagem_retorno"), c.smessage) << c.what;
    }
    // A JSON answer that is an array rather than an object makes autenticacao throw instead of
    // returning a result.
    script("POST", "/autenticacao", 200, "[1]");
    EXPECT_THROW(client->autenticacao("5", "OC"), std::exception);  // not an object
    expectNoSecretInTheLog();
}

// The checks show the multipart rule: members named "file" in either case are not sent as form
// fields. A member named "file" whose path can be read is sent as a file part, with its base name
// and a content type taken from the .pdf extension. Numbers are sent as text ("12").
TEST_F(NicePlanetClientTest, MultipartSendsEveryMemberButFileAsAFieldAndTheFileWhenReadable) {
    const auto file = erp.folder() / "Documento CAR.pdf";
    std::ofstream(file, std::ios::binary) << "%PDF-1.4 conteudo";
    script("POST", "/upload", 200, R"({"ok":true})");
    tNicePlanetAPIPeer peer{*client};
    const Json body{{"id_pecuarista", "501"}, {"numero", 12}, {"FILE", "ignorado"}, {"file", file.string()}};
    EXPECT_EQ(peer.comunicacaoJsonMultPart(simulator.baseUrl() + "/upload", body.dump(), "tok"), R"({"ok":true})");
    auto wire = lastRequest();
    EXPECT_EQ(wire.headerCount("Content-Type"), 1u);
    EXPECT_EQ(wire.headerCount("Content-Encoding"), 0u);
    EXPECT_EQ(wire.header("X-Token"), "tok");
    ASSERT_EQ(wire.parts.size(), 3u);
    EXPECT_EQ(wire.parts[0].name, "id_pecuarista");
    EXPECT_EQ(wire.parts[1].data, "12");
    EXPECT_EQ(wire.parts[2].name, "file");
    EXPECT_EQ(wire.parts[2].filename, "Documento CAR.pdf");
    EXPECT_EQ(wire.parts[2].contentType, "application/pdf");
    EXPECT_EQ(wire.parts[2].data, "%PDF-1.4 conteudo");

    // When the path cannot be read, no file part is added, leaving only id_pecuarista. An empty
    // token means no X-Token header is sent.
    const Json missing{{"id_pecuarista", "501"}, {"file", (erp.folder() / "nao_existe.pdf").string()}};
    peer.comunicacaoJsonMultPart(simulator.baseUrl() + "/upload", missing.dump(), "");
    wire = lastRequest();
    ASSERT_EQ(wire.parts.size(), 1u);
    EXPECT_EQ(wire.headerCount("X-Token"), 0u);

    const auto before = requests().size();
    for (const std::string bad : {"", "{nao json", "[1,2]"}) {
        const auto answer = Json::parse(peer.comunicacaoJsonMultPart(simulator.baseUrl() + "/upload", bad, ""));
        EXPECT_EQ(answer["status"], "error") << bad;
    }
    EXPECT_EQ(Json::parse(peer.comunicacaoJsonMultPart(simulator.baseUrl() + "/upload", "", ""))["message"],
              "JSON de Envio está vazio.");
    EXPECT_EQ(requests().size(), before);
}

}  // namespace
}  // namespace molvanta::niceplanet::test
