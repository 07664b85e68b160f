// Receiving, return and settlement documents over the whole road: HTTP
// caller, server, embedded demo plant day, Protheus simulator.
#include "industrial_fixture.h"

#include <fstream>

namespace molvanta::industrial::test {
namespace {

using ReceivingRoad = IndustrialRoad;

// Expected first note of order 8001: producer note 1501 with two items, type N and complement 4.
constexpr const char* notaProdutor9001 =
    R"({"Filial":"1","F1_TIPO":"N","F1_TPCOMPL":"4","F1_FORMUL":"","F1_DOC":"1501","F1_SERIE":"1",)"
    R"("XX_CGC":"12345678901","F1_ESPECIE":"NFP","F1_EMISSAO":"08/05/2024","F1_DTDIGIT":"09/05/2024",)"
    R"("IdDocumento":"8001","SD1":[)"
    R"({"D1_COD":"300101","D1_QUANT":"3","D1_VUNIT":"2500,5","D1_TOTAL":"7501,5","D1_LOCAL":"7",)"
    R"("D1_NFORI":"","D1_SERIORI":"","D1_ITEMORI":""},)"
    R"({"D1_COD":"300102","D1_QUANT":"1","D1_VUNIT":"2200","D1_TOTAL":"2200","D1_LOCAL":"7",)"
    R"("D1_NFORI":"","D1_SERIORI":"","D1_ITEMORI":""}]})";

TEST_F(ReceivingRoad, RecebimentoAnimaisSendsEveryProducerNoteOfThePurchaseOrder) {
    // Every POST answers 201 with this body, and the caller receives the answer to the last note
    // sent.
    answer("POST", 201, R"({"nota":"ultima"})");
    const auto response = call("RecebimentoAnimais/8001/I");

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"nota":"ultima"})");
    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/rest/SS_MATA140");
    EXPECT_EQ(received[0].body, notaProdutor9001);
    // The second note is checked field by field: its type, its complement and a single item.
    const auto second = Json::parse(received[1].body);
    EXPECT_EQ(second["F1_TIPO"], "B");  // nature 1901
    EXPECT_EQ(second["F1_TPCOMPL"], "1");
    EXPECT_EQ(second["SD1"].size(), 1u);

    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    // Both notes log under resource 104, keyed by the purchase order rather than by the note
    // number.
    for (const auto& row : log) {
        EXPECT_EQ(row["ID_INTEGRACAO_RECURSO"], "104");
        EXPECT_EQ(row["IDENTIFICADOR"], "INCLUSÃO");
        EXPECT_EQ(row["CHAVE"], "8001");
        EXPECT_EQ(row["SITUACAO"], "Integração Concluida");
    }
    EXPECT_EQ(log[0]["JSON_ENVIO"], notaProdutor9001);
}

TEST_F(ReceivingRoad, NumbersAndDatesFollowTheRegionalSettings) {
    const struct {
        const char* regional;
        const char* total;
        const char* entrada;
    } cases[] = {
        {"", "1013,175", "10/05/2024 09:15:00"},
        {"DateOrder=YMD\nDateSeparator=-\nDecimalSeparator=.\n", "1013.175", "2024-05-10 09:15:00"},
        {"DateOrder=MDY\nDateSeparator=/\nDecimalSeparator=,\nClock=12\n", "1013,175", "05/10/2024 9:15:00 AM"},
    };
    for (const auto& c : cases) {
        // Each case appends another [Regional] section that is never removed. The third case
        // expects a comma after the second set a dot, so the newest section must take effect. The
        // first case shows the defaults: D1_TOTAL is 750,5 × 1,35 = 1013,175.
        std::ofstream(erp.configFile(), std::ios::app) << "\n[Regional]\n" << c.regional;
        protheus.clearRequests();
        ASSERT_EQ(call("RecepcaoProduto/8101/I").status, 200) << c.regional;
        const auto received = protheus.requests();
        ASSERT_EQ(received.size(), 1u);
        const auto document = Json::parse(received[0].body);
        // With Clock=12 the hour loses its leading zero and gains AM.
        EXPECT_EQ(document["F1_DTDIGIT"], c.entrada) << c.regional;
        EXPECT_EQ(document["SD1"][0]["D1_TOTAL"], c.total) << c.regional;
    }
}

TEST_F(ReceivingRoad, ProductReceivingAndReturnSendTheirEntryNotes) {
    ASSERT_EQ(call("RecepcaoProduto/8101/I").status, 200);
    ASSERT_EQ(call("DevolucaoFisica/8201/U").status, 200);
    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 2u);
    // Product receiving writes FILIAL and IDDOCUMENTO in upper case, unlike the producer notes'
    // Filial and IdDocumento.
    EXPECT_EQ(received[0].body,
              R"({"FILIAL":"1","F1_TIPO":"N","F1_TPCOMPL":"1","F1_FORMUL":"","F1_DOC":"33001","F1_SERIE":"1",)"
              R"("XX_CGC":"11222333000144","F1_ESPECIE":"NFE","F1_EMISSAO":"09/05/2024",)"
              R"("F1_DTDIGIT":"10/05/2024 09:15:00","IDDOCUMENTO":"8101","SD1":[)"
              R"({"D1_COD":"700101","D1_QUANT":"750,5","D1_VUNIT":"1,35","D1_TOTAL":"1013,175","D1_LOCAL":"6",)"
              R"("D1_NFORI":"","D1_SERIORI":"","D1_ITEMORI":""},)"
              R"({"D1_COD":"700102","D1_QUANT":"30","D1_VUNIT":"2,8","D1_TOTAL":"280","D1_LOCAL":"6",)"
              R"("D1_NFORI":"","D1_SERIORI":"","D1_ITEMORI":""}]})");
    // U on the path sends PUT and logs ALTERAÇÃO.
    EXPECT_EQ(received[1].method, "PUT");
    const auto devolucao = Json::parse(received[1].body);
    EXPECT_EQ(devolucao["IDDOCUMENTO"], "8201");
    EXPECT_EQ(devolucao["XX_CGC"], "55666777000188");
    EXPECT_EQ(devolucao["SD1"][0]["D1_TOTAL"], "531,96");  // weight times unit price (KG)
    EXPECT_EQ(logRows().back()["CHAVE"], "8201");
    EXPECT_EQ(logRows().back()["IDENTIFICADOR"], "ALTERAÇÃO");
}

TEST_F(ReceivingRoad, AReceivingWithoutItsEntryNoteSendsNothing) {
    // The changes accumulate: another company, then no supplier, then no row. Each must still
    // answer null with nothing sent or logged.
    for (const char* change : {"UPDATE VORTEQ_MAT.NOTA_ENTRADA SET CODIGO_EMPRESA = 2 WHERE SEQUENCIAL_NOTA_ENTRADA = 12001",
                               "UPDATE VORTEQ_MAT.NOTA_ENTRADA SET CODIGO_FORNECEDOR = NULL WHERE SEQUENCIAL_NOTA_ENTRADA = 12001",
                               "DELETE FROM VORTEQ_MAT.NOTA_ENTRADA WHERE SEQUENCIAL_NOTA_ENTRADA = 12001"}) {
        erp.execute(change);
        const auto response = call("RecepcaoProduto/8101/I");
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "null") << change;
    }
    EXPECT_TRUE(protheus.requests().empty());
    EXPECT_TRUE(logRows().empty());
}

TEST_F(ReceivingRoad, SettlementSendsEachNoteToTheServiceOfItsLayout) {
    const auto response = call("AcertoPecuarista/8501/I");
    // The answer reports SS_MATA140 and POST, the service and method of the second note sent.
    EXPECT_EQ(response.body, R"({"status":"OK","service":"SS_MATA140","method":"POST"})");
    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 2u);  // the note that repeats producer note 1501 is not sent again
    EXPECT_EQ(received[0].path, "/rest/SS_MATA460");
    // The keys of this layout carry a _1 suffix. C6_VALOR is 2 × 2500 = 5000, and C6_ITEMORI holds
    // the product code.
    EXPECT_EQ(received[0].body,
              R"({"Filial_1":"1","C5_TIPO":"001","C5_EMISSAO":"15/05/2024","XX_CGC_1":"12345678901",)"
              R"("idDocumento_1":"8501","SC6":[{"C6_PRODUTO":"300101","C6_QTDVEN":"2","C6_PRCVEN":"2500",)"
              R"("C6_VALOR":"5000","C6_TES":"","C6_NFORI":"2202","C6_SERIORI":"1","C6_ITEMORI":"300101"}]})");
    EXPECT_EQ(received[1].path, "/rest/SS_MATA140");
    EXPECT_EQ(received[1].body,
              R"({"Filial":"1","F1_TIPO":"N","F1_TPCOMPL":"1","F1_FORMUL":"","F1_DOC":"2202","F1_SERIE":"1",)"
              R"("XX_CGC":"12345678901","F1_ESPECIE":"NFE","F1_EMISSAO":"15/05/2024","F1_DTDIGIT":"15/05/2024",)"
              R"("idDocumento":"8501","SD1":[{"D1_COD":"300101","D1_QUANT":"10","D1_VUNIT":"2450,5",)"
              R"("D1_TOTAL":"24505","D1_NFORI":"","D1_SERIORI":"","D1_ITEMORI":""},{"D1_COD":"300102",)"
              R"("D1_QUANT":"4","D1_VUNIT":"2200","D1_TOTAL":"8800","D1_NFORI":"","D1_SERIORI":"","D1_ITEMORI":""}]})");
    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    // Both rows are keyed by the settlement, and the second, sent to SS_MATA140, logs as resource
    // 107.
    EXPECT_EQ(log[0]["CHAVE"], "8501");
    EXPECT_EQ(log[1]["CHAVE"], "8501");
    EXPECT_EQ(log[1]["ID_INTEGRACAO_RECURSO"], "107");
}

TEST_F(ReceivingRoad, PaymentFormIsAlwaysThreeCharacters) {
    // Shorter codes are zero-padded on the left and longer ones cut to three characters: 7 → 007,
    // 12 → 012, 1234 → 123.
    for (const auto& [forma, tipo] : {std::pair{"7", "007"}, {"12", "012"}, {"1234", "123"}}) {
        erp.execute("UPDATE VORTEQ_NFE.NOTA_FISCAL SET FORMA_PAGAMENTO = :F WHERE ID_NOTA_FISCAL = 14001",
                    {{"F", std::string(forma)}});
        protheus.clearRequests();
        ASSERT_EQ(call("AcertoPecuarista/8501/I").status, 200);
        EXPECT_EQ(Json::parse(protheus.requests().at(0).body)["C5_TIPO"], tipo) << forma;
    }
}

TEST_F(ReceivingRoad, AFailureInsideACallStaysPendingAfterALaterSuccess) {
    answer("POST", 500, R"({"erro":"nota bloqueada"})");
    // The hook switches the scripted answer to success when a request arrives. The test expects
    // the first note to have failed and the second to have succeeded.
    protheus.onRequest([this](const sandbox::RecordedRequest&) { answer("POST", 201, R"({"nota":"aceita"})"); });
    const auto response = call("RecebimentoAnimais/8001/I");

    EXPECT_EQ(response.body, R"({"nota":"aceita"})");  // the caller still gets the last answer
    auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["SITUACAO"], "Integração Pendente (Servidor)");
    // RESOLVE_INTEGRACAO 1 marks the row as awaiting resolution, and no resolving row is linked
    // yet.
    EXPECT_EQ(log[0]["RESOLVE_INTEGRACAO"], "1");
    EXPECT_TRUE(log[0].isNull("ID_RESOLVE_INTEGRACAO"));
    EXPECT_EQ(log[1]["RESOLVE_INTEGRACAO"], "0");
    EXPECT_EQ(resource(104)["ULTIMA_MENSAGEM"], "Integração com pendências");

    // The next call resolves it.
    ASSERT_EQ(call("RecebimentoAnimais/8001/I").status, 200);
    log = logRows();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["RESOLVE_INTEGRACAO"], "0");
    // The repeat resolves the first row and links it to the third row, the repeated note's own log
    // entry.
    EXPECT_EQ(log[0]["ID_RESOLVE_INTEGRACAO"], log[2]["ID_INTEGRACAO_LOG"]);
}

TEST_F(ReceivingRoad, ADatabaseErrorEndsTheCallAfterTheDocumentsAlreadySent) {
    const struct {
        const char* change;
        const char* path;
        const char* error;
        std::size_t sent;
    } cases[] = {
        {"UPDATE VORTEQ_PEC.ITEM_NOTA_FISCAL_PRODUTOR SET QUANTIDADE = 0 WHERE ID_NOTA_FISCAL_PRODUTOR = 9002",
         "RecebimentoAnimais/8001/I", "ORA-01476: divisor is equal to zero", 1},
        {"UPDATE VORTEQ_NFE.ITEM_NOTA SET CODIGO_PRODUTO = 'EX' WHERE ID_NOTA_FISCAL = 14002",
         "AcertoPecuarista/8501/I", "ORA-01722: invalid number", 1},
        {"INSERT INTO VORTEQ_VEN.PRODUTO (SEQUENCIAL_PRODUTO, CODIGO_PRODUTO, CODIGO_MATERIAL) VALUES (13, 300103, 3001)",
         "AcertoPecuarista/8501/I", "ORA-01427: single-row subquery returns more than one row", 0},
    };
    for (const auto& c : cases) {
        erp.execute(c.change);
        protheus.clearRequests();
        // Cases accumulate, so requests and log rows are counted per call from a cleared recorder
        // and from `before`.
        const auto before = logRows().size();
        const auto response = call(c.path);
        EXPECT_EQ(response.status, 500) << c.change;
        EXPECT_EQ(Json::parse(response.body)["error"], c.error);
        EXPECT_EQ(protheus.requests().size(), c.sent) << c.change;
        // Only the documents sent before the failing query are logged. The failure itself adds no
        // row.
        EXPECT_EQ(logRows().size() - before, c.sent) << c.change;
    }
}

}  // namespace
}  // namespace molvanta::industrial::test
