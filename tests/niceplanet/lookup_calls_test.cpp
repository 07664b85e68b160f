// Online and offline lookups of the rancher and property of a purchase order.
#include "tests/niceplanet/niceplanet_fixture.h"

namespace molvanta::niceplanet::test {
namespace {

const std::string car = "MT-5107925-0A1B2C3D4E5F60718293A4B5C6D7E8F9";  // demo property 11 of order 21

TEST_F(NicePlanetClientTest, ListarPecuaristaReadsTheFirstMatchOrSaysWhy) {
    // An empty CPF returns a status message at once, without authenticating or searching.
    auto result = client->listarPecuarista("", "21");
    EXPECT_EQ(result.status, "CPF não Informado");
    EXPECT_TRUE(requests().empty());

    simulator.addPecuarista("123.456.789-09", "R501", "Ativo");
    // On a match, the id and status come from the simulator's first record. The log row is filed
    // under resource 15, with key and identifier built from order 21.
    result = client->listarPecuarista("123.456.789-09", "21");
    EXPECT_EQ(result.idPecuarista, "R501");
    EXPECT_EQ(result.status, "Ativo");
    EXPECT_EQ(lastRequest().path, "/pecuarista/buscar");
    EXPECT_EQ(lastRequest().body, R"({"cpf":"123.456.789-09"})");
    auto log = lastLogRow();
    EXPECT_EQ(log.at("id_integracao_recurso"), "15");
    EXPECT_EQ(log.at("chave"), "OC 21");
    EXPECT_EQ(log.at("identificador"), "Ordem Compra Gado - 21");
    EXPECT_EQ(log.at("situacao"), "Executada");

    // An unknown CPF leaves the result empty, and only the log records the "not located" failure.
    result = client->listarPecuarista("000.000.000-00", "21");
    EXPECT_EQ(result.idPecuarista, "");
    EXPECT_EQ(result.status, "");
    log = lastLogRow();
    EXPECT_EQ(log.at("situacao"), "Falha na Execução");
    EXPECT_EQ(log.at("mensagem_retorno"), "Pecuarista não localizado!");

    script("POST", "/pecuarista/buscar", 500, "{}");
    result = client->listarPecuarista("1", "21");
    // A refused status puts the operation name, the HTTP status line and the CPF into status, and
    // the row is logged as a failure.
    EXPECT_EQ(result.status, "Listar Pecuarista - HTTP/1.1 500 Internal Server Error - CPF: 1");
    EXPECT_EQ(lastLogRow().at("situacao"), "Falha na Execução");
}

TEST_F(NicePlanetClientTest, ListarPropriedadeFindsTheRancherByCpfOrThroughTheLinks) {
    const auto token = client->autenticacao("21", "OC").token;
    // The requests are read once and then cleared, so the count below covers only
    // listarPropriedade.
    requests();
    simulator.clearRequests();
    simulator.addPropriedade(car, "601");
    // Two links are registered, and only the one for property 601 ("R77") must be picked as the
    // rancher.
    simulator.addVinculo("999", "OUTRO");
    simulator.addVinculo("601", "R77");
    const auto result = client->listarPropriedade(car, "21", token);
    EXPECT_EQ(result.idPropriedade, "601");
    EXPECT_EQ(result.status, "Ativo");
    EXPECT_EQ(result.pecuarista.idPecuarista, "R77");

    const auto wire = requests();
    // The four requests are the property search with the given token, listarPecuarista's own
    // authentication, its CPF search, and the links GET, which reuses the given token.
    ASSERT_EQ(wire.size(), 4u);  // the token given is used: no authentication of its own
    EXPECT_EQ(wire[0].path, "/propriedade/buscar");
    EXPECT_EQ(wire[0].body, R"({"car":")" + car + R"("})");
    EXPECT_EQ(wire[0].header("X-Token"), token);
    EXPECT_EQ(wire[1].path, "/autenticacao");                   // listarPecuarista's own
    // The CPF comes from the ERP record of order 21 and is sent in dotted form.
    EXPECT_EQ(wire[2].body, R"({"cpf":"123.456.789-09"})");    // the ERP's CPF, formatted
    EXPECT_EQ(wire[3].method, "GET");
    EXPECT_EQ(wire[3].path, "/vinculos/601");
    EXPECT_EQ(wire[3].header("X-Token"), token);
    const auto log = lastLogRow();
    EXPECT_EQ(log.at("id_integracao_recurso"), "17");
    // The links call is logged under resource 17, with the id path segment as its sent text.
    EXPECT_EQ(log.at("json_envio"), "/601");
    EXPECT_EQ(log.at("situacao"), "Executada");

    try {
        client->listarPropriedade("MT-NAO-EXISTE", "21", token);
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        // An unknown CAR throws, and the exception text includes the CAR.
        EXPECT_STREQ(e.what(), "Propriedade não encontrada para o car MT-NAO-EXISTE! Por forvor verifique");
    }
}

TEST_F(NicePlanetClientTest, LinkPathsArePercentEncoded) {
    const auto token = client->autenticacao("21", "OC").token;
    simulator.addPropriedade(car, "60 1/../x");
    client->listarPropriedade(car, "21", token);
    // The property id is percent-encoded before it becomes the links path: space becomes %20 and
    // "/" becomes %2F, so "60 1/../x" stays one path segment.
    EXPECT_EQ(lastRequest().path, "/vinculos/60%201%2F..%2Fx");
}

TEST_F(NicePlanetClientTest, OfflineLookupsReadTheErp) {
    erp.execute("INSERT INTO vorteq_ven.entidade (id_entidade, nome) VALUES (2, 'SEM CADASTRO')");
    erp.execute("INSERT INTO VORTEQ_PEC.PROPRIEDADE_RURAL (ID_PROPRIEDADE_RURAL, ID_ENTIDADE) VALUES (12, 1)");
    erp.execute(R"SQL(INSERT INTO VORTEQ_PEC.ORDEM_COMPRA_GADO (ID_ORDEM_COMPRA_GADO, ID_ENTIDADE_PROPRIETARIO, ID_PROPRIEDADE_RURAL)
VALUES (22, 2, 12))SQL");
    // Property "0" gives the same result as property 11 for order 21, and order 999 with property
    // 11 still resolves, so an explicit property decides. Order 22 with property 12 (entity 1)
    // finds rancher 501 but no integration code for the property. With property 0, the rancher
    // comes from owner entity 2, which has none.
    const struct {
        const char* order;
        const char* property;
        std::string idPropriedade, idVinculo, status, idPecuarista, pecuaristaStatus;
    } cases[] = {
        {"21", "11", "601", "651", "", "501", ""},
        {"21", "0", "601", "651", "", "501", ""},
        {"999", "11", "601", "651", "", "501", ""},
        {"22", "12", "", "", "Propriedade Rural não encontrado para este domínio!", "501", ""},
        {"22", "0", "", "", "Propriedade Rural não encontrado para este domínio!", "",
         "Pecuarista não encontrado para este domínio!"},
    };
    for (const auto& c : cases) {
        const auto result = client->listarPropriedadeOffline(c.order, c.property);
        const std::string what = std::string(c.order) + "/" + c.property;
        EXPECT_EQ(result.idPropriedade, c.idPropriedade) << what;
        EXPECT_EQ(result.idVinculo, c.idVinculo) << what;
        EXPECT_EQ(result.status, c.status) << what;
        EXPECT_EQ(result.pecuarista.idPecuarista, c.idPecuarista) << what;
        EXPECT_EQ(result.pecuarista.status, c.pecuaristaStatus) << what;
    }
    // A non-numeric order id throws invalid_argument. Offline lookups neither send requests nor
    // write log rows.
    EXPECT_THROW(client->listarPecuaristaOffline("vinte", "11"), std::invalid_argument);
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(logRows().empty());
}

}  // namespace
}  // namespace molvanta::niceplanet::test
