// The undo operations over the whole road: each sends, for every document
// of its forward operation, only that document's header.
#include "industrial_fixture.h"

namespace molvanta::industrial::test {
namespace {

using DesfazerRoad = IndustrialRoad;

// The forward document without its nested parts and notes: what an undo sends.
std::string cabecalho(const std::string& documento) {
    // The result is compared with the undo body as text, so the undo must serialize its header
    // pairs exactly as this dump does.
    auto header = Json::parse(documento);
    for (const char* parte : {"SD1", "SC6", "SD3", "SC9", "NotasFiscais", "NrOpAbate", "Produtos"}) header.erase(parte);
    return header.dump();
}

// Each case pairs a forward call with its undo and gives how many documents both must send.
TEST_F(DesfazerRoad, EveryUndoDeletesTheHeadersOfTheForwardDocumentsUnderTheForwardResource) {
    const struct {
        const char* forward;
        const char* undo;
        std::size_t documents;
    } cases[] = {
        {"RecebimentoAnimais/8001", "DesfazerRecebimentoAnimais/8001", 2},
        {"RecepcaoProduto/8101", "DesfazerRecepcaoProduto/8101", 1},
        {"DevolucaoFisica/8201", "DesfazerDevolucaoFisica/8201", 1},
        {"AcertoPecuarista/8501", "DesfazerAcertoPecuarista/8501", 2},
        {"Abate/4711", "DesfazerAbate/4711", 1},
        {"Quarteio/4712", "DesfazerQuarteio/4712", 1},
        {"Desossa/4713", "DesfazerDesossa/4713", 1},
        {"Reprocesso/6000", "DesfazerReprocesso/6000", 1},
        {"Reclassificacao/6300/EX", "DesfazerReclassificacao/6300/EX", 2},
        {"Inventario/6100", "DesfazerInventario/6100", 3},
        {"RomaneioExpedicao/6300", "DesfazerRomaneioExpedicao/6300", 1},
    };
    for (const auto& c : cases) {
        // Requests are cleared before each call, but log rows are not, so log positions keep
        // growing across the cases.
        protheus.clearRequests();
        call(std::string(c.forward) + "/I");
        const auto forward = protheus.requests();
        // Taken after the forward call, so the forward rows are the last c.documents before it;
        // with 3 documents and 10 rows, forward rows are 7 to 9 and undo rows 10 to 12.
        const auto loggedBefore = logRows().size();
        protheus.clearRequests();
        const auto response = call(std::string(c.undo) + "/D");
        EXPECT_EQ(response.status, 200) << c.undo;
        // The reply reports the verb it used, DELETE for a /D call.
        EXPECT_EQ(Json::parse(response.body)["method"], "DELETE") << c.undo;

        const auto undo = protheus.requests();
        ASSERT_EQ(forward.size(), c.documents) << c.forward;
        ASSERT_EQ(undo.size(), c.documents) << c.undo;
        const auto log = logRows();
        ASSERT_EQ(log.size(), loggedBefore + c.documents) << c.undo;
        for (std::size_t i = 0; i < undo.size(); ++i) {
            EXPECT_EQ(undo[i].method, "DELETE") << c.undo;
            // Document i of the undo goes to the same service path as document i of the forward
            // run.
            EXPECT_EQ(undo[i].path, forward[i].path) << c.undo;
            EXPECT_EQ(undo[i].body, cabecalho(forward[i].body)) << c.undo;
            const auto& forwardLog = log[loggedBefore - c.documents + i];
            const auto& undoLog = log[loggedBefore + i];
            EXPECT_EQ(undoLog["ID_INTEGRACAO_RECURSO"], forwardLog["ID_INTEGRACAO_RECURSO"]) << c.undo;
            EXPECT_EQ(undoLog["CHAVE"], forwardLog["CHAVE"]) << c.undo;
            EXPECT_EQ(undoLog["IDENTIFICADOR"], "EXCLUSÃO") << c.undo;
            EXPECT_EQ(undoLog["JSON_ENVIO"], undo[i].body) << c.undo;
        }
    }
}

// Of the settlement's documents, the one for SS_MATA460 must carry exactly these suffixed keys, in
// this order.
TEST_F(DesfazerRoad, SettlementReturnNoteGoesToItsOwnServiceWithTheSecondHeader) {
    call("DesfazerAcertoPecuarista/8501/D");
    std::vector<std::string> keys;
    for (const auto& r : protheus.requests()) {
        if (r.path != "/rest/SS_MATA460") continue;
        const auto document = Json::parse(r.body);
        for (const auto& [key, value] : document.items()) keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Filial_1", "C5_TIPO", "C5_EMISSAO", "XX_CGC_1", "idDocumento_1"}));
}

TEST_F(DesfazerRoad, TheCallersVerbIsKeptAndSlaughterSendsOnlyItsFiveHeaderPairs) {
    call("DesfazerAbate/4711/I");
    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/rest/SS_ABATE");
    std::vector<std::string> keys;
    const auto document = Json::parse(received[0].body);
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"Filial", "Emissao", "idDocumento", "NrOrdemOP", "TipoOP"}));
    EXPECT_EQ(logRows().back()["IDENTIFICADOR"], "INCLUSÃO");
}

// The type NF selects the document but is not part of what is sent or logged.
TEST_F(DesfazerRoad, ReclassificationUndoLogsWithoutTheTypeAndAnswersNullForAnUnknownType) {
    call("DesfazerReclassificacao/6800/NF/D");
    ASSERT_EQ(protheus.requests().size(), 1u);
    EXPECT_EQ(protheus.requests()[0].body, R"({"Filial":"1","D3_DOC":"86800","IdDocumento":"6800"})");
    EXPECT_EQ(logRows().back()["IDENTIFICADOR"], "EXCLUSÃO");

    protheus.clearRequests();
    // Counted first to show that an unknown type adds no log row.
    const auto logged = logRows().size();
    EXPECT_EQ(call("DesfazerReclassificacao/6800/ZZ/D").body, "null");
    EXPECT_TRUE(protheus.requests().empty());
    EXPECT_EQ(logRows().size(), logged);
}

}  // namespace
}  // namespace molvanta::industrial::test
