// Reprocessing orders and reclassifications over the whole road: HTTP
// caller, server, embedded ERP, Protheus simulator.
#include "industrial_fixture.h"

namespace molvanta::industrial::test {
namespace {

using ReprocessoRoad = IndustrialRoad;

TEST_F(ReprocessoRoad, SendsProductionLessLeftoversWithTheCutsOfEachProductGroup) {
    const auto response = call("Reprocesso/6000/I");
    EXPECT_EQ(response.status, 200);

    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/rest/SS_RETRABALHO");
    // Ground beef: lots 50 + 25.5 less the 5.5 leftover, consuming the ribs of
    // its raw-material group; burgers: 100 units entered by hand, nothing consumed.
    EXPECT_EQ(received[0].body,
              R"({"Filial":"1","Emissao":"10/12/2026 17:45:00","idDocumento":"6000","NrOrdemOP":"6000","Produtos":[)"
              R"({"Produto":"960003","Quantidade":"70","Local":"61","Consumo":[{"Produto":"960001","Quantidade":"40","Local":"61"}]},)"
              R"({"Produto":"960004","Quantidade":"100","Local":"61","Consumo":[]}]})");

    // Exactly one row is written, under resource 112 and keyed by the order.
    const auto log = logRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["ID_INTEGRACAO_RECURSO"], "112");
    EXPECT_EQ(log[0]["CHAVE"], "6000");
    EXPECT_EQ(log[0]["IDENTIFICADOR"], "INCLUSÃO");
    // Compared parsed, so spacing and key order may differ between the row and the answer.
    EXPECT_EQ(Json::parse(log[0]["JSON_RETORNO"]), Json::parse(response.body));
}

TEST_F(ReprocessoRoad, ACutWithoutRawMaterialGroupCountsForEveryProduct) {
    // A weighing with no lot parameter and no warehouse address adds 7,5 kg of product sequence
    // 6002.
    erp.execute(R"SQL(
INSERT INTO VORTEQ_PEC.PESAGEM_DESOSSA (ID_PESAGEM_DESOSSA, ID_ORDEM_PRODUCAO, ID_PARAMETRO_LOTE, ID_ENDERECO_ALMOXARIFADO, SEQUENCIAL_PRODUTO, PESO)
VALUES (6039, 6030, NULL, NULL, 6002, 7.5)
)SQL");
    call("Reprocesso/6000/I");
    ASSERT_EQ(protheus.requests().size(), 1u);
    const auto produtos = Json::parse(protheus.requests()[0].body)["Produtos"];
    const auto tiras = Json::parse(R"({"Produto":"960002","Quantidade":"7,5","Local":""})");
    ASSERT_EQ(produtos.size(), 2u);
    // The new cut counts for every product. The first now consumes two cuts, and the strips are
    // searched for because their position is not asserted.
    EXPECT_EQ(produtos[0]["Consumo"].size(), 2u);
    EXPECT_NE(std::find(produtos[0]["Consumo"].begin(), produtos[0]["Consumo"].end(), tiras),
              produtos[0]["Consumo"].end());
    // The second product, which consumed nothing before, now consumes only the strips, with an
    // empty Local.
    EXPECT_EQ(produtos[1]["Consumo"], Json::array({tiras}));
}

TEST_F(ReprocessoRoad, OrderOfAnotherOperationAnswersNullAndLogsNothing) {
    // 6950 is an order of another operation and 6999 names none. Both answer null.
    for (const char* path : {"Reprocesso/6950/I", "Reprocesso/6999/I"}) {
        const auto response = call(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, "null") << path;
    }
    EXPECT_TRUE(protheus.requests().empty());
    EXPECT_TRUE(logRows().empty());
}

using ReclassificacaoRoad = IndustrialRoad;

TEST_F(ReclassificacaoRoad, EachTypeCodeSendsItsSourceDocumentAndTransformations) {
    const struct {
        const char* path;
        const char* body;
        const char* chave;
        const char* identificador;
    } cases[] = {
        // Entry note: ribs split into rib strips (the ribs kept as ribs are not sent).
        {"Reclassificacao/6800/NF/I",
         R"({"Filial":"1","D3_DOC":"86800","IdDocumento":"6800","SD3":[{"aD3_COD":"960001","aD3_LOCAL":"60",)"
         R"("aD3_LOCALIZ":"","bD3_COD":"960002","bD3_LOCAL":"60","bD3_LOCALIZ":"","D3_QUANT":"40"}]})",
         "6800", "Reclassificação NF INCLUSÃO"},
        // Settlement: material codes, the entries of both price lots summed.
        {"Reclassificacao/6850/MP/I",
         R"({"Filial":"1","D3_DOC":"6851","IdDocumento":"6850","SD3":[{"aD3_COD":"6006","aD3_LOCAL":"61",)"
         R"("aD3_LOCALIZ":"","bD3_COD":"6007","bD3_LOCAL":"61","bD3_LOCALIZ":"","D3_QUANT":"770"}]})",
         "6850", "Reclassificação MP INCLUSÃO"},
        // Reclassification order: lots of rib strips made from ribs.
        {"Reclassificacao/6950/OP/D",
         R"({"Filial":"1","D3_DOC":"6950","IdDocumento":"6950","SD3":[{"aD3_COD":"960001","aD3_LOCAL":"60",)"
         R"("aD3_LOCALIZ":"","bD3_COD":"960002","bD3_LOCAL":"60","bD3_LOCALIZ":"","D3_QUANT":"20"}]})",
         "6950", "Reclassificação OP EXCLUSÃO"},
    };
    // The recorder is cleared on each pass, so after the loop it holds only the last case's
    // request.
    for (const auto& c : cases) {
        protheus.clearRequests();
        EXPECT_EQ(call(c.path).status, 200) << c.path;
        const auto received = protheus.requests();
        ASSERT_EQ(received.size(), 1u) << c.path;
        EXPECT_EQ(received[0].path, "/rest/SS_MATA261");
        EXPECT_EQ(received[0].body, c.body) << c.path;
        const auto last = logRows().back();
        EXPECT_EQ(last["ID_INTEGRACAO_RECURSO"], "111");
        EXPECT_EQ(last["CHAVE"], c.chave);
        EXPECT_EQ(last["IDENTIFICADOR"], c.identificador);
    }
    // That is the OP/D call, whose D sends DELETE.
    EXPECT_EQ(protheus.requests().at(0).method, "DELETE");
}

TEST_F(ReclassificacaoRoad, ShippedProductsSendOneDocumentPerOrderWithTheWholeManifest) {
    call("Reclassificacao/6300/EX/I");
    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 2u);
    const std::string sd3 =
        R"("SD3":[{"aD3_COD":"960002","aD3_LOCAL":"60","aD3_LOCALIZ":"","bD3_COD":"960001","bD3_LOCAL":"60",)"
        R"("bD3_LOCALIZ":"","D3_QUANT":"120,5"},{"aD3_COD":"960005","aD3_LOCAL":"60","aD3_LOCALIZ":"",)"
        R"("bD3_COD":"960003","bD3_LOCAL":"60","bD3_LOCALIZ":"","D3_QUANT":"45,75"}]})";
    // The two documents may arrive in either order, so bodies and keys are sorted before
    // comparing. Each order repeats the whole SD3 list of the shipment.
    std::vector<std::string> bodies{received[0].body, received[1].body};
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies[0], R"({"Filial":"1","D3_DOC":"76401","IdDocumento":"6401",)" + sd3);
    EXPECT_EQ(bodies[1], R"({"Filial":"1","D3_DOC":"76402","IdDocumento":"6402",)" + sd3);
    std::vector<std::string> chaves;
    for (const auto& row : logRows()) chaves.push_back(row["CHAVE"]);
    std::sort(chaves.begin(), chaves.end());
    EXPECT_EQ(chaves, (std::vector<std::string>{"6401", "6402"}));
}

TEST_F(ReclassificacaoRoad, UnknownOrMismatchedTypeCodeAnswersNullWithNothingSentOrLogged) {
    // An unknown code, a lower-case code, a code that does not fit order 6800, and an empty code
    // all answer null.
    for (const char* path : {"Reclassificacao/6800/XX/I", "Reclassificacao/6800/nf/I", "Reclassificacao/6800/MP/I",
                             "Reclassificacao/6800//I"}) {
        const auto response = call(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, "null") << path;
    }
    EXPECT_TRUE(protheus.requests().empty());
    EXPECT_TRUE(logRows().empty());
}

}  // namespace
}  // namespace molvanta::industrial::test
