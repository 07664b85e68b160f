// Slaughter, quartering and deboning documents over the whole road, on the
// demo plant day (orders 4711, 4712, 4713).
#include "industrial_fixture.h"

namespace molvanta::industrial::test {
namespace {

using ProductionRoad = IndustrialRoad;

// Expected slaughter body. Decimals use a comma, and the second consumed item carries an
// Apontamento object whose fields are all empty rather than no Apontamento.
constexpr const char* abate4711 =
    R"({"Filial":"1","Emissao":"10/05/2024 18:30:00","idDocumento":"4711","NrOrdemOP":"4711","TipoOP":"P",)"
    R"("NotasFiscais":[{"Nota":"1501","Serie":"1","CNPJ":"12345678901","Produto":"300101","Quantidade":"3"},)"
    R"({"Nota":"1501","Serie":"1","CNPJ":"12345678901","Produto":"300102","Quantidade":"1"},)"
    R"({"Nota":"1502","Serie":"1","CNPJ":"98765432100","Produto":"300101","Quantidade":"2"}],)"
    R"("Produtos":{"Consumo":[)"
    R"({"Produto":"300101","Quantidade":"3","Local":"2","Apontamento":{"Produto":"100101","Quantidade":"1007","Local":"2"}},)"
    R"({"Produto":"300102","Quantidade":"1","Local":"2","Apontamento":{"Produto":"","Quantidade":"","Local":""}}],)"
    R"("SubProduto":[{"Produto":"500101","Quantidade":"85,4","Local":"5","Consumo":[{"Produto":"8801","Quantidade":"10","Local":"6"}]},)"
    R"({"Produto":"500102","Quantidade":"4","Local":"5"}]}})";

// Points back to slaughter 4711 through NrOpAbate. Here Apontamento is an array, while in the
// slaughter document it is a single object.
constexpr const char* quarteio4712 =
    R"({"Filial":"1","Emissao":"11/05/2024 12:00:00","idDocumento":"4712","NrOrdemOP":"4712","TipoOP":"P",)"
    R"("NrOpAbate":[{"Abate":"4711"}],"Produtos":{"Consumo":[{"Produto":"100101","Quantidade":"788","Local":"2",)"
    R"("Apontamento":[{"Produto":"200101","Quantidade":"250","Local":"3"},{"Produto":"200102","Quantidade":"240,5","Local":"3"}]}]}})";

// Type T. Here NotasFiscais is free text taken from the order's observation, with its inner quotes
// escaped in the JSON.
constexpr const char* desossa4713 =
    R"({"Filial":"1","Emissao":"12/05/2024 16:45:00","idDocumento":"4713","NrOrdemOP":"4713","TipoOP":"T",)"
    R"("NotasFiscais":"Desossa do lote 77 - cliente \"exportação\"","Produtos":{"Consumo":[{"Produto":"200101",)"
    R"("Quantidade":"238,5","Local":"3","Apontamento":[{"Produto":"400101","Quantidade":"40,2","Local":"4",)"
    R"("Consumo":[{"Produto":"8802","Quantidade":"25","Local":"6"}]},{"Produto":"400102","Quantidade":"55,75","Local":"4"}]}]}})";

TEST_F(ProductionRoad, EachOrderIsSentWithItsNestedParts) {
    const struct {
        const char* path;
        const char* service;
        const char* document;
        const char* resource;
    } cases[] = {
        {"Abate/4711/I", "/rest/SS_ABATE", abate4711, "108"},
        {"Quarteio/4712/I", "/rest/SS_QUARTEIO", quarteio4712, "109"},
        {"Desossa/4713/I", "/rest/SS_DESOSSA", desossa4713, "110"},
    };
    // Bodies are compared byte for byte, so key order and number formatting are part of what is
    // checked.
    for (const auto& c : cases) {
        protheus.clearRequests();
        const auto response = call(c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        const auto received = protheus.requests();
        ASSERT_EQ(received.size(), 1u) << c.path;
        EXPECT_EQ(received[0].path, c.service);
        EXPECT_EQ(received[0].body, c.document);
        // The newest log row belongs to this order, and its CHAVE must equal the document's own
        // idDocumento.
        const auto log = logRows().back();
        EXPECT_EQ(log["ID_INTEGRACAO_RECURSO"], c.resource);
        EXPECT_EQ(log["CHAVE"], Json::parse(c.document)["idDocumento"].get<std::string>());
        EXPECT_EQ(log["JSON_ENVIO"], c.document);
    }
}

TEST_F(ProductionRoad, UndoCodeSendsTheWholeDocumentWithDelete) {
    // D on the path: the same body as the inclusion, sent with DELETE and logged as EXCLUSÃO.
    ASSERT_EQ(call("Abate/4711/D").status, 200);
    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "DELETE");
    EXPECT_EQ(received[0].body, abate4711);
    EXPECT_EQ(logRows().back()["IDENTIFICADOR"], "EXCLUSÃO");
}

TEST_F(ProductionRoad, OptionalAndAlwaysPresentParts) {
    const struct {
        const char* change;
        const char* path;
        const char* pointer;  // JSON pointer into the document sent
        const char* expected;  // its JSON text, or "absent"
    } cases[] = {
        // The slaughter day is the programming date without its time of day.
        {"UPDATE VORTEQ_PCP.TABELA_PCP SET DATA_PROGRAMACAO = '2024-05-10 06:00:00' WHERE ID_TABELA_PCP = 4711",
         "Abate/4711/I", "/NotasFiscais/2/Nota", R"("1502")"},
        // Of three productions of a group only the first (lowest product code, then warehouse) is sent.
        {"INSERT INTO VORTEQ_PCP.LOTE_ENTRADA (ID_LOTE_ENTRADA, ID_TABELA_PCP, ID_PARAMETRO_LOTE, SEQUENCIAL_PRODUTO, "
         "CODIGO_ALMOXARIFADO, PESO, DATA_PRODUCAO) SELECT 5900 + CODIGO_ALMOXARIFADO, 4711, 1, 101, "
         "CODIGO_ALMOXARIFADO, 10, '2024-05-10' FROM VORTEQ_MAT.ALMOXARIFADO WHERE CODIGO_ALMOXARIFADO IN (1, 5)",
         "Abate/4711/I", "/Produtos/Consumo/0/Apontamento", R"({"Produto":"100101","Quantidade":"10","Local":"1"})"},
        {"UPDATE VORTEQ_PEC.ORDEM_COMPRA_GADO SET DATA_ABATE = '2024-05-09' WHERE ID_ORDEM_COMPRA_GADO = 7001",
         "Abate/4711/I", "/NotasFiscais", "absent"},
        {"UPDATE VORTEQ_PCP.ORDEM_PRODUCAO SET OBSERVACAO = NULL WHERE ID_TABELA_PCP = 4713", "Desossa/4713/I",
         "/NotasFiscais", R"("")"},
        {"DELETE FROM VORTEQ_PCP.LOTE_ENTRADA WHERE ID_TABELA_PCP = 4713", "Desossa/4713/I",
         "/Produtos/Consumo/0/Apontamento", "[]"},
        {"DELETE FROM VORTEQ_PCP.QUARTEIO", "Quarteio/4712/I", "/NrOpAbate", "absent"},
        {"DELETE FROM VORTEQ_PCP.QUARTEIO", "Quarteio/4712/I", "/Produtos/Consumo", "[]"},
        {"DELETE FROM VORTEQ_PCP.LOTE_ENTRADA WHERE ID_TABELA_PCP = 4712", "Quarteio/4712/I",
         "/Produtos/Consumo", "[]"},
    };
    // Changes accumulate across cases because the ERP is not reset between them. The later
    // quartering cases therefore run with every earlier change still applied, and the repeated
    // QUARTEIO delete changes nothing.
    for (const auto& c : cases) {
        erp.execute(c.change);
        protheus.clearRequests();
        ASSERT_EQ(call(c.path).status, 200) << c.change;
        const auto received = protheus.requests();
        ASSERT_EQ(received.size(), 1u) << c.change;
        const auto document = Json::parse(received[0].body);
        const Json::json_pointer pointer(c.pointer);
        // 'absent' means the pointer must not resolve at all; for example, a purchase order whose
        // slaughter date is not the day drops the key rather than sending an empty array. Any
        // other expectation is compared through dump(), so strings keep their quotes and arrays
        // their brackets.
        if (std::string(c.expected) == "absent") EXPECT_FALSE(document.contains(pointer)) << c.change;
        else EXPECT_EQ(document.contains(pointer) ? document[pointer].dump() : "absent", c.expected) << c.change;
    }
}

TEST_F(ProductionRoad, AnOrderOfAnotherProcessTypeSendsAndLogsNothing) {
    // Each path pairs an order with a resource of another process type, or names order 999. All
    // four must answer 200 with the body null.
    for (const char* path : {"Abate/4712/I", "Quarteio/4713/I", "Desossa/4711/I", "Abate/999/I"}) {
        const auto response = call(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, "null") << path;
    }
    EXPECT_TRUE(protheus.requests().empty());
    EXPECT_TRUE(logRows().empty());
}

TEST_F(ProductionRoad, ALeftoverReducesOnlyTheProductionOfItsOwnWarehouse) {
    // Leftover lot 5302 (5 kg of picanha) no longer counted as production.
    erp.execute("UPDATE VORTEQ_PCP.LOTE_ENTRADA SET ESPECIE_MOVIMENTO = 'SOB' WHERE ID_LOTE_ENTRADA = 5302");
    // Moved into warehouse 4, where picanha is produced, the 5 kg leftover takes 40,2 down to
    // 35,2. In warehouse 3 it leaves the picanha count at 40,2.
    for (const auto& [almoxarifado, picanha] : {std::pair{4, "35,2"}, {3, "40,2"}}) {
        erp.execute("UPDATE VORTEQ_PCP.LOTE_ENTRADA SET CODIGO_ALMOXARIFADO = :A WHERE ID_LOTE_ENTRADA = 5302",
                    {{"A", std::int64_t{almoxarifado}}});
        protheus.clearRequests();
        ASSERT_EQ(call("Desossa/4713/I").status, 200);
        // at(0) throws if no request arrived, ending the case instead of reading past the end.
        const auto apontamento = Json::parse(protheus.requests().at(0).body)["Produtos"]["Consumo"][0]["Apontamento"];
        ASSERT_EQ(apontamento.size(), 2u);
        EXPECT_EQ(apontamento[0]["Quantidade"], picanha) << "leftover in warehouse " << almoxarifado;
        EXPECT_EQ(apontamento[0]["Local"], "4");
    }
}

}  // namespace
}  // namespace molvanta::industrial::test
