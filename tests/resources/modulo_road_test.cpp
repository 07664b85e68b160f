// What every endpoint shares: the Operacao switch, the answer turned into
// the result, failures that store nothing, concurrent calls.
#include "tests/resources/recursos_fixture.h"

#include "db/embedded/embedded_driver.h"

#include <sqlite3.h>

#include <future>
#include <set>

namespace molvanta::resources::test {
namespace {

class Modulo : public RecursosRoad {};

TEST_F(Modulo, AnOperacaoOtherThanIOrUDoesNothing) {
    // Lower-case letters, an empty operation and unknown letters are all ignored, across several
    // endpoints including a file upload.
    for (const std::string chamada : {"Pecuarista/701/i", "Pecuarista/701/u", "Pecuarista/701/", "Propriedade/711/X",
                                      "NFe/751/D", "ArquivoPecuarista/801/i"}) {
        const auto resposta = call(chamada);
        EXPECT_EQ(resposta.status, 200) << chamada;
        EXPECT_EQ(resposta.body, "null") << chamada;
    }
    EXPECT_TRUE(niceplanet.requests().empty());
    // No log rows and an empty tmp folder: an ignored operation does no work at all, not even
    // staging a file.
    EXPECT_TRUE(logRows().empty());
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(Modulo, AnIdWithoutRowGetsTheClientsEmptyRequestAnswer) {
    // Unknown ids, under both operations and several resources, each get the same fixed
    // empty-request error.
    for (const std::string chamada : {"Pecuarista/9999/I", "Propriedade/9999/U", "NFe/9999/I", "GTA/9999/I",
                                      "ArquivoPropriedade/9999/I"}) {
        EXPECT_EQ(answer(chamada), Json::parse(R"({"Erro":"JSON de Envio esta vazio."})")) << chamada;
    }
    // requests() includes logins, so nobody was contacted at all.
    EXPECT_TRUE(niceplanet.requests().empty());
}

TEST_F(Modulo, TheAnswerComesBackInAscii) {
    script("POST", "/pecuarista", 200, R"({"error":false,"message":"Cadastro concluído – ok ✓","insert_id":77})");
    const auto resposta = call("Pecuarista/701/I");
    // Accented letters lose their accent (í becomes i), and characters with no plain letter (the
    // dash and the check mark) each become one ?, so the caller gets a pure-ASCII body.
    EXPECT_EQ(resposta.body, R"({"error":false,"message":"Cadastro concluido ? ok ?","insert_id":77})");
}

TEST_F(Modulo, AnAnswerThatIsNotAnObject) {
    // A JSON array is valid JSON but not an object, so the call fails with 500 and a message
    // naming the object it expected.
    script("POST", "/pecuarista", 200, "[1,2]");
    const auto lista = call("Pecuarista/701/I");
    EXPECT_EQ(lista.status, 500);
    EXPECT_NE(lista.body.find("objeto JSON"), std::string::npos) << lista.body;

    script("POST", "/pecuarista", 200, R"({"error":false,"insert_id":31)");  // cut short
    // Unlike the array, text that cannot be parsed at all ends as a 200 with a null body.
    EXPECT_EQ(call("Pecuarista/701/I").body, "null");
}

TEST_F(Modulo, AFailedExchangeStoresNothing) {
    const std::pair<int, std::string> falhas[] = {
        {500, R"({"error":true,"message":"Serviço indisponível"})"},  // refused status
        {200, R"({"error":false,"message":"sem id"})"},                // no insert_id
    };
    for (const auto& [status, corpo] : falhas) {
        script("POST", "/nfe", status, corpo);
        const auto resposta = answer("NFe/751/I");
        EXPECT_TRUE(resposta.is_object()) << corpo;
        // Entry note 761 keeps a NULL identifier after either failure.
        EXPECT_FALSE(row("SELECT ID_INTEGRACAO FROM VORTEQ_MAT.NOTA_ENTRADA WHERE SEQUENCIAL_NOTA_ENTRADA = 761")
                         ["ID_INTEGRACAO"])
            << corpo;
        EXPECT_EQ(logRows().back().at("SITUACAO"), "Falha") << corpo;
    }
    // The connection is closed without any answer, on both upload paths, so the document upload
    // fails at the transport level.
    sandbox::NicePlanetAnswer fechada;
    fechada.close = true;
    niceplanet.setAnswer("POST", "/files", fechada);
    niceplanet.setAnswer("POST", "/pecuarista/files", fechada);
    answer("ArquivoPecuarista/801/I");
    const auto documento = row("SELECT ID_INTEGRACAO, URL_RETORNO_NICEPLANET FROM VORTEQ_PEC.PECUARISTA_DOCUMENTOS "
                               "WHERE ID_PECUARISTA_DOCUMENTOS = 801");
    EXPECT_FALSE(documento.at("ID_INTEGRACAO"));
    // Neither the identifier nor the returned URL is written for document 801.
    EXPECT_FALSE(documento.at("URL_RETORNO_NICEPLANET"));
}

TEST_F(Modulo, AnAcceptedIdIsStoredEvenWhenItsLogEntryFails) {
    // The log procedure fails for the rancher's registration only.
    sqlite3* db = nullptr;
    // A second SQLite connection to the demo ERP's database file adds the trigger without going
    // through the ERP's own driver.
    ASSERT_EQ(sqlite3_open(erp.databaseFile().c_str(), &db), SQLITE_OK);
    char* erro = nullptr;
    // The table name is quoted whole because the embedded database holds it as a single name that
    // contains the dot. RAISE(ABORT) makes the log insert fail with the given text.
    const int rc = sqlite3_exec(db,
                                "CREATE TRIGGER falha_log BEFORE INSERT ON \"VORTEQ_MAT.INTEGRACAO_LOG\" "
                                "WHEN NEW.ID_INTEGRACAO_RECURSO = 2 BEGIN SELECT RAISE(ABORT, 'ORA-01653: sem espaço'); END",
                                nullptr, nullptr, &erro);
    // Closed before the call, so this connection holds nothing during the exchange; rc is checked
    // afterwards and the SQLite message is printed if creating the trigger failed.
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << (erro ? erro : "");

    const auto resposta = call("Pecuarista/701/I");
    EXPECT_EQ(resposta.status, 500);
    // The caller gets a 500 carrying the database message, yet the identifier below was still
    // stored: the log insert failing did not undo the identifier write.
    EXPECT_NE(resposta.body.find("ORA-01653"), std::string::npos) << resposta.body;
    const auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_TRUE(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA = 701")["ID_INTEGRACAO"]);
}

TEST_F(Modulo, ConcurrentCallsEachStoreTheirOwnIdentifier) {
    constexpr int ranchers = 8;
    for (int i = 1; i <= ranchers; ++i) {
        // Eight extra ranchers, 901 to 908, with distinct CPF values, all linked to entity 701.
        erp.execute("INSERT INTO VORTEQ_PEC.PECUARISTA (ID_PECUARISTA, ID_ENTIDADE, TIPO_PESSOA, CPF_CNPJ) "
                    "VALUES (:ID, 701, 'F', :CPF)",
                    {{"ID", std::int64_t{900 + i}}, {"CPF", "0000000000" + std::to_string(i)}});
    }
    std::vector<std::future<net::HttpResponse>> chamadas;
    for (int i = 1; i <= ranchers; ++i) {
        // std::launch::async forces real threads, so the eight calls overlap in the server.
        chamadas.push_back(std::async(std::launch::async, [this, i] {
            // Each thread has its own client rather than sharing the fixture's caller.
            net::HttpClient proprio{net::HttpTimeouts{}};
            return proprio.request("GET",
                                   "http://127.0.0.1:" + std::to_string(listener.boundPort()) +
                                       "/api/rest/TRecursos/Pecuarista/" + std::to_string(900 + i) + "/I",
                                   "", {{"Authorization", sandbox::DemoErp::basicAuthorization()}});
        }));
    }
    std::map<std::string, std::string> idPorPecuarista;  // from the answers
    for (int i = 1; i <= ranchers; ++i) {
        const auto resposta = chamadas[static_cast<std::size_t>(i - 1)].get();
        const auto corpo = Json::parse(resposta.body, nullptr, false);
        // Parsing with exceptions off lets a bad body fail this assertion with the body printed.
        ASSERT_TRUE(resposta.status == 200 && corpo.contains("insert_id")) << resposta.body;
        idPorPecuarista[std::to_string(900 + i)] = std::to_string(corpo["insert_id"].get<long long>());
    }
    std::set<std::string> distintos;
    for (const auto& [pecuarista, id] : idPorPecuarista) {
        EXPECT_EQ(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA = :ID",
                      {{"ID", pecuarista}})["ID_INTEGRACAO"],
                  id);
        distintos.insert(id);
    }
    // Eight distinct identifiers, each on its own rancher's row, show that no answer was written
    // to another caller's row.
    EXPECT_EQ(distintos.size(), static_cast<std::size_t>(ranchers));
    // 2 × 8 = 16: each call leaves two log rows, authentication rows included.
    EXPECT_EQ(logRows().size(), 2u * ranchers);
}

}  // namespace
}  // namespace molvanta::resources::test
