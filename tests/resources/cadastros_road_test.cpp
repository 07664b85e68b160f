// Ranchers, properties and links: request bodies on the wire, identifiers
// stored, log rows.
#include "tests/resources/recursos_fixture.h"

namespace molvanta::resources::test {
namespace {

// Uses the road fixture as it stands, with no helpers of its own.
class Cadastros : public RecursosRoad {};

TEST_F(Cadastros, PecuaristaInsertSendsTheRowStoresTheIdAndAnswersWithTheServiceAnswer) {
    const auto resposta = answer("Pecuarista/701/I");

    const auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].method, "POST");
    EXPECT_EQ(enviados[0].path, "/pecuarista");
    // The body keeps the row's accented text and this field order.
    EXPECT_EQ(enviados[0].body, R"({"cpf":"123.456.789-01","nome":"JOSÉ DA SILVA","codigo":"701"})");

    ASSERT_TRUE(resposta.is_object());
    EXPECT_EQ(resposta["error"], false);
    // insert_id comes back as a number and is compared as text with the stored column.
    const auto id = std::to_string(resposta["insert_id"].get<long long>());
    EXPECT_EQ(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA = 701")["ID_INTEGRACAO"], id);

    auto log = logRows();
    // The authentication is logged first, then the call itself.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["NOME_RECURSO"], "autenticacao");
    EXPECT_EQ(log[1]["NOME_RECURSO"], "pecuarista_novo");
    EXPECT_EQ(log[1]["CHAVE"], "PEC 701");
    EXPECT_EQ(log[1]["IDENTIFICADOR"], "Pecuarista - 701");
    EXPECT_EQ(log[1]["SITUACAO"], "Executada");
    EXPECT_EQ(log[1]["JSON_ENVIO"], enviados[0].body);
}

TEST_F(Cadastros, UpdatePathsSendTheStoredIdsAndWriteNothing) {
    // Snapshots of both tables before the updates prove that the PUT calls write nothing back.
    const auto antes = rows("SELECT * FROM VORTEQ_PEC.PROPRIEDADE_RURAL ORDER BY ID_PROPRIEDADE_RURAL");
    const auto pecuaristas = rows("SELECT * FROM VORTEQ_PEC.PECUARISTA ORDER BY ID_PECUARISTA");
    const struct {
        std::string chamada, caminho, corpo;
    } casos[] = {
        {"Pecuarista/702/U", "/pecuarista",
         R"({"id":9702,"cpf":"12.345.678/0001-95","nome":"AGROPECUÁRIA BOA VISTA LTDA","codigo":"702"})"},
        {"Propriedade/712/U", "/propriedade",
         R"({"id":9712,"nome":"FAZENDA BOA VISTA","codigo":"712","municipio":"5002704","uf":"MS",)"
         R"("car":"MS-5002704-F9E8D7C6B5A4938271605F4E3D2C1B0A","matricula":"54.321","ccir":"950.041.654.321-0"})"},
        {"Vinculo/712/U", "/vinculo",
         R"({"id":9812,"tipo":"1","pecuarista":9702,"propriedade":9712,"nome_fiscal":"FAZENDA BOA VISTA",)"
         R"("inscricao_estadual":"28.111.222-3"})"},
    };
    for (const auto& caso : casos) {
        niceplanet.clearRequests();
        const auto resposta = answer(caso.chamada);
        // Every update case gets the same fixed answer.
        EXPECT_EQ(resposta, Json::parse(R"({"error":false,"message":"Alteracao realizada com sucesso"})"));
        const auto enviados = exchanges();
        ASSERT_EQ(enviados.size(), 1u) << caso.chamada;
        EXPECT_EQ(enviados[0].method, "PUT");
        EXPECT_EQ(enviados[0].path, caso.caminho);
        EXPECT_EQ(enviados[0].body, caso.corpo);
    }
    EXPECT_EQ(rows("SELECT * FROM VORTEQ_PEC.PROPRIEDADE_RURAL ORDER BY ID_PROPRIEDADE_RURAL"), antes);
    EXPECT_EQ(rows("SELECT * FROM VORTEQ_PEC.PECUARISTA ORDER BY ID_PECUARISTA"), pecuaristas);
}

TEST_F(Cadastros, PropriedadeInsertOuterJoinsThePostalCodeAndStoresTheFarmCode) {
    const auto resposta = answer("Propriedade/713/I");
    const auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    // Joined fields with no matching row arrive as empty strings.
    EXPECT_EQ(enviados[0].body, R"({"nome":"SÍTIO ÁGUA CLARA","codigo":"713","municipio":"","uf":"",)"
                                R"("car":"MS-5002704-00112233445566778899AABBCCDDEEFF","ccir":"","matricula":""})");
    // A property's id is stored in CODIGO_FAZENDA_INTEGRACAO, not in ID_INTEGRACAO.
    EXPECT_EQ(row("SELECT CODIGO_FAZENDA_INTEGRACAO FROM VORTEQ_PEC.PROPRIEDADE_RURAL WHERE ID_PROPRIEDADE_RURAL = 713")
                  ["CODIGO_FAZENDA_INTEGRACAO"],
              std::to_string(resposta["insert_id"].get<long long>()));
}

TEST_F(Cadastros, VinculoOfAPropertyWithoutRancher) {
    answer("Vinculo/713/I");  // the rancher is outer-joined: sent as the row's NULL number
    auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].body, R"({"tipo":"1","pecuarista":null,"propriedade":9713,)"
                                R"("nome_fiscal":"SÍTIO ÁGUA CLARA","inscricao_estadual":"28.999.888-7"})");
    // The link's id is stored on the property row.
    EXPECT_TRUE(row("SELECT ID_INTEGRACAO_VINCULO FROM VORTEQ_PEC.PROPRIEDADE_RURAL WHERE ID_PROPRIEDADE_RURAL = 713")
                    ["ID_INTEGRACAO_VINCULO"]
                        .has_value());

    niceplanet.clearRequests();
    // The answer is an error and no request goes out.
    EXPECT_EQ(answer("Vinculo/713/U"), Json::parse(R"({"Erro":"JSON de Envio esta vazio."})"));  // no row
    EXPECT_TRUE(exchanges().empty());
}

TEST_F(Cadastros, ARefusedRegistrationStoresNothing) {
    script("POST", "/pecuarista", 200, R"({"error":true,"message":"CPF inválido"})");
    // The answer passes on the service's message with the accent dropped, while the log marks the
    // call as failed.
    EXPECT_EQ(answer("Pecuarista/701/I"), Json::parse(R"({"error":true,"message":"CPF invalido"})"));
    EXPECT_FALSE(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA = 701")["ID_INTEGRACAO"]);
    EXPECT_EQ(logRows().back()["SITUACAO"], "Falha");
}

TEST_F(Cadastros, AnAlreadyRegisteredRancherGetsTheServicesIdStored) {
    // The scripted service already knows this CPF under id 4455, and that id is the one stored.
    niceplanet.addPecuarista("123.456.789-01", "4455");
    answer("Pecuarista/701/I");
    EXPECT_EQ(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA = 701")["ID_INTEGRACAO"], "4455");
}


TEST_F(Cadastros, ANonNumericIdentifierIsTheServicesFaultAndNothingIsStored) {
    const std::string resposta = R"({"error":true,"dados":[{"id":"A1","status":"ativo"}]})";
    script("POST", "/pecuarista", 200, resposta);
    EXPECT_EQ(answer("Pecuarista/701/I"),
              (Json{{"Erro", "Falha do servico NicePlanet: o valor \"A1\" nao cabe na coluna "
                             "VORTEQ_PEC.PECUARISTA.ID_INTEGRACAO (NUMBER)"}}));
    EXPECT_FALSE(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA = 701")["ID_INTEGRACAO"]);
    const auto log = logRows().back();
    EXPECT_EQ(log.at("SITUACAO"), "Falha");
    EXPECT_EQ(log.at("MENSAGEM_RETORNO"), "Falha do serviço NicePlanet: o valor \"A1\" não cabe na coluna "
                                          "VORTEQ_PEC.PECUARISTA.ID_INTEGRACAO (NUMBER)");
    EXPECT_EQ(log.at("JSON_RETORNO"), resposta);
}

// The log's key columns hold 500 bytes: "Pecuarista - " and a 497-character
// id would not fit, so nothing goes out, not even the authentication.
TEST_F(Cadastros, AnIdentifierTheLogCannotHoldIsRefusedBeforeAnythingIsSent) {
    const auto antes = logRows().size();
    // 494 zeros plus "701" give 497 characters; with the 13 of "Pecuarista - " the key needs 510
    // bytes.
    const std::string id = std::string(494, '0') + "701";  // still finds rancher 701
    const auto resposta = call("Pecuarista/" + id + "/I");
    // The call fails with status 500 and says that nothing was sent.
    EXPECT_EQ(resposta.status, 500);
    EXPECT_NE(resposta.body.find("nada foi enviado ao NicePlanet"), std::string::npos) << resposta.body;
    EXPECT_TRUE(niceplanet.requests().empty());
    // No log row is added, and no request reaches the service, not even the authentication.
    EXPECT_EQ(logRows().size(), antes);
    EXPECT_FALSE(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA = 701")["ID_INTEGRACAO"]);
}

}  // namespace
}  // namespace molvanta::resources::test
