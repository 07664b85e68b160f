// Stock counts and shipping manifests over the whole road: HTTP caller,
// server, embedded ERP, Protheus simulator.
#include "industrial_fixture.h"

#include <algorithm>

namespace molvanta::industrial::test {
namespace {

// Sorted so that comparing bodies does not depend on the order in which the documents were sent.
std::vector<std::string> sortedBodies(const std::vector<sandbox::RecordedRequest>& requests) {
    std::vector<std::string> bodies;
    for (const auto& r : requests) bodies.push_back(r.body);
    std::sort(bodies.begin(), bodies.end());
    return bodies;
}

using InventarioRoad = IndustrialRoad;

TEST_F(InventarioRoad, SendsOneDocumentPerCountedProductWithLotsAndBoxesSummed) {
    const auto response = call("Inventario/6100/I");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Json::parse(response.body)["service"], "SS_MATA270");

    const auto received = protheus.requests();
    // Three products counted, three documents; the ribs' lots and box sum to 26.05 and go out with
    // a decimal comma as 26,05, while whole sums such as 8 carry no decimals.
    ASSERT_EQ(received.size(), 3u);
    for (const auto& r : received) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/rest/SS_MATA270");
    }
    // Ribs: two lots (10.5 + 12.3) and a box (3.25); "Filial" is not sent.
    EXPECT_EQ(sortedBodies(received),
              (std::vector<std::string>{
                  R"({"B7_DOC":"6100","B7_DATA":"11/12/2026","B7_COD":"960001","B7_QUANT":"26,05","idDocumento":"6100"})",
                  R"({"B7_DOC":"6100","B7_DATA":"11/12/2026","B7_COD":"960002","B7_QUANT":"8","idDocumento":"6100"})",
                  R"({"B7_DOC":"6100","B7_DATA":"11/12/2026","B7_COD":"960003","B7_QUANT":"5","idDocumento":"6100"})",
              }));

    // Log rows are compared with the unsorted requests index by index, so the log must keep the
    // order in which the documents were sent.
    const auto log = logRows();
    ASSERT_EQ(log.size(), 3u);
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i]["ID_INTEGRACAO_RECURSO"], "113");
        EXPECT_EQ(log[i]["CHAVE"], "6100");
        EXPECT_EQ(log[i]["IDENTIFICADOR"], "INCLUSÃO");
        EXPECT_EQ(log[i]["JSON_ENVIO"], received[i].body);
    }
}

// An inventory number with nothing behind it answers the text null, with no exchange and no log
// row.
TEST_F(InventarioRoad, UnknownInventoryAnswersNullAndLogsNothing) {
    const auto response = call("Inventario/6199/I");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "null");
    EXPECT_TRUE(protheus.requests().empty());
    EXPECT_TRUE(logRows().empty());
}

using RomaneioRoad = IndustrialRoad;

// Operation U becomes a PUT and is logged as ALTERAÇÃO.
TEST_F(RomaneioRoad, SendsTheManifestWithItsShippedOrderLines) {
    EXPECT_EQ(call("RomaneioExpedicao/6300/U").status, 200);

    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "PUT");
    EXPECT_EQ(received[0].path, "/rest/SS_ROMANLIB");
    auto document = Json::parse(received[0].body);
    // The SC9 lines are taken out so the header can be compared as fixed text, and the lines are
    // compared sorted because their order is not checked.
    auto linhas = document["SC9"].get<std::vector<Json>>();
    document.erase("SC9");
    EXPECT_EQ(document.dump(),
              R"({"FILIAL":"1","ZCA_NUMROM":"6300","ZCA_DEMISS":"11/12/2026","ZCA_DTHORA":"11/12/2026 14:30:00",)"
              R"("ZCA_LACRE":"LC-006300","ZCA_TARA":"0","ZCA_PLACA":"ABC1D23","ZCA_PTOTAL":"0","ZCA_FRETE":"1",)"
              R"("ZCA_TRANSP":"6301","IdDocumento":"6300"})");
    // The parsed header no longer has SC9, so only the raw body shows where the pair sits.
    EXPECT_TRUE(received[0].body.ends_with("]}")) << "SC9 is the last pair";
    std::vector<std::string> textos;
    for (const auto& l : linhas) textos.push_back(l.dump());
    std::sort(textos.begin(), textos.end());
    // By weight for 'P' items, shipped quantity otherwise; the line with nothing shipped is left out.
    EXPECT_EQ(textos, (std::vector<std::string>{
                          R"({"ZCB_PEDIDO":"76401","ZCB_CGC":"12345678000190","ZCB_PRODUT":"960001","ZCB_QTDVEN":"120,5"})",
                          R"({"ZCB_PEDIDO":"76401","ZCB_CGC":"12345678000190","ZCB_PRODUT":"960004","ZCB_QTDVEN":"24"})",
                          R"({"ZCB_PEDIDO":"76402","ZCB_CGC":"98765432000110","ZCB_PRODUT":"960003","ZCB_QTDVEN":"45,75"})",
                      }));

    const auto log = logRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["ID_INTEGRACAO_RECURSO"], "114");
    EXPECT_EQ(log[0]["CHAVE"], "6300");
    EXPECT_EQ(log[0]["IDENTIFICADOR"], "ALTERAÇÃO");
}

// Empty values stay as empty strings and SC9 as an empty array rather than being left out; only
// the body is checked here, not the status.
TEST_F(RomaneioRoad, ManifestWithoutCarrierOrShippedLinesKeepsEveryPair) {
    call("RomaneioExpedicao/6310/I");
    ASSERT_EQ(protheus.requests().size(), 1u);
    EXPECT_EQ(protheus.requests()[0].body,
              R"({"FILIAL":"1","ZCA_NUMROM":"6310","ZCA_DEMISS":"12/12/2026","ZCA_DTHORA":"","ZCA_LACRE":"",)"
              R"("ZCA_TARA":"0","ZCA_PLACA":"XYZ9K87","ZCA_PTOTAL":"0","ZCA_FRETE":"9","ZCA_TRANSP":"",)"
              R"("IdDocumento":"6310","SC9":[]})");
}

}  // namespace
}  // namespace molvanta::industrial::test
