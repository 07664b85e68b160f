// Fiscal notes and transit guides: concatenated request texts byte for
// byte, identifiers stored.
#include "tests/resources/recursos_fixture.h"

namespace molvanta::resources::test {
namespace {

// An empty subclass, so these tests are grouped under their own name; the whole setup comes from
// RecursosRoad.
class DocumentosFiscais : public RecursosRoad {};

TEST_F(DocumentosFiscais, NFeInsertSendsTheNoteAndStoresTheIdInEveryEntryNote) {
    // A second entry note for fiscal note 751 lets the test show that the returned identifier goes
    // to every entry note sharing that ID_NOTA_FISCAL, not just one.
    erp.execute("INSERT INTO VORTEQ_MAT.NOTA_ENTRADA (SEQUENCIAL_NOTA_ENTRADA, ID_NOTA_FISCAL) VALUES (769, 751)");
    const auto resposta = answer("NFe/751/I");
    const auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].path, "/nfe");
    // The body is compared as exact text, spacing and field order included, so any change in how
    // the request text is built fails here even when the JSON means the same.
    EXPECT_EQ(enviados[0].body,
              R"({ "idMonitoramento":"5501", "numeroNotaFiscal":"12345", "serie":"1", "cnpj":"11222333000181", )"
              R"("dataEmissao":"2026-12-01", "dataAbate":"2026-12-10", )"
              R"("chaveDeAcesso":"50261211222333000181550010000123451000123458", "inscricaoEstadual":"28.765.432-1"})");
    // insert_id comes back as a JSON number; it is turned into decimal text because rows() gives
    // column values as strings.
    const auto id = std::to_string(resposta["insert_id"].get<long long>());
    const auto notas = rows("SELECT ID_INTEGRACAO FROM VORTEQ_MAT.NOTA_ENTRADA WHERE ID_NOTA_FISCAL = 751");
    // Two rows: the seeded entry note and the one inserted above.
    ASSERT_EQ(notas.size(), 2u);
    for (const auto& nota : notas) EXPECT_EQ(nota.at("ID_INTEGRACAO"), id);
    // The entry note of note 752 keeps its seeded identifier, which shows the write is limited to
    // ID_NOTA_FISCAL 751.
    EXPECT_EQ(row("SELECT ID_INTEGRACAO FROM VORTEQ_MAT.NOTA_ENTRADA WHERE ID_NOTA_FISCAL = 752")["ID_INTEGRACAO"],
              "9752");
    // The newest log row carries a key made of the document kind and its id.
    EXPECT_EQ(logRows().back()["CHAVE"], "NFe 751");
}

// An answer that refuses nothing yet carries no identifier the ERP can store
// is a failure: the caller gets the "Erro" object, the log the answer as it came.
TEST_F(DocumentosFiscais, AnAnswerWithoutAStorableIdentifierIsNoAcceptance) {
    struct Case {
        std::string resposta, erro;
    };
    // Both answers say error false: the first gives a non-numeric identifier, the second gives
    // none at all.
    const std::vector<Case> cases = {
        {R"({"error":false,"insert_id":"A1"})",
         "Falha do servico NicePlanet: o valor \"A1\" nao cabe na coluna VORTEQ_MAT.NOTA_ENTRADA.ID_INTEGRACAO (NUMBER)"},
        {R"({"error":false})", "Retorno do servico NicePlanet sem \"insert_id\": nenhum identificador foi atribuido"},
    };
    const std::string notas = "SELECT ID_INTEGRACAO FROM VORTEQ_MAT.NOTA_ENTRADA WHERE ID_NOTA_FISCAL = 751";
    // Snapshot taken before any call, so each case can show that nothing was written to the notes.
    const auto antes = rows(notas);
    for (const auto& c : cases) {
        script("POST", "/nfe", 200, c.resposta);
        // The streamed answer text tells the two cases apart when an assertion fails.
        EXPECT_EQ(answer("NFe/751/I"), (Json{{"Erro", c.erro}})) << c.resposta;
        EXPECT_EQ(rows(notas), antes) << c.resposta;
        const auto log = logRows().back();
        EXPECT_EQ(log.at("SITUACAO"), "Falha");
        // The log keeps the raw answer text, not the Erro message the caller received.
        EXPECT_EQ(log.at("JSON_RETORNO"), c.resposta);
    }
    // A refusal stays the service's own answer.
    script("POST", "/nfe", 200, R"({"error":true,"message":"Nota duplicada"})");
    // Compared after parsing, so whitespace in the relayed text does not matter.
    EXPECT_EQ(answer("NFe/751/I"), Json::parse(R"({"error":true,"message":"Nota duplicada"})"));
}

TEST_F(DocumentosFiscais, NFeUpdateOnlyForARegisteredNoteOfAMonitoredOrder) {
    // Note 752 already has an identifier, so the update goes out as a PUT that carries it as
    // idNota.
    answer("NFe/752/U");
    auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].method, "PUT");
    // The update uses different field names from the insert (data, ie, status), so its body is
    // checked on its own, again as exact text.
    EXPECT_EQ(enviados[0].body,
              R"({ "idNota":"9752", "idPropriedade":"9712", "numeroNotaFiscal":"12346", "serie":"1", )"
              R"("cnpj":"11222333000181", "data":"2026-12-02", "idMonitoramento":"5501", )"
              R"("chaveDeAcesso":"50261211222333000181550010000123461000123463", "ie":"28.765.432-1", "status":"1"})");

    // Clearing the recorded requests keeps the second call's traffic apart from the first.
    niceplanet.clearRequests();
    // For 751 no update body is built from the fixture data, so the caller gets the empty-request
    // error and the service is never contacted.
    EXPECT_EQ(answer("NFe/751/U"), Json::parse(R"({"Erro":"JSON de Envio esta vazio."})"));
    EXPECT_TRUE(exchanges().empty());
}

TEST_F(DocumentosFiscais, GTAInsertSumsTheAgeBandsAndStoresTheId) {
    const auto resposta = answer("GTA/791/I");
    const auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    EXPECT_EQ(enviados[0].path, "/gta");
    // The eight age bands here add up to the total of 30 (12 + 8 + 5 + 4 + 1). Empty municipioGta
    // and observacao are sent as "" rather than left out.
    EXPECT_EQ(enviados[0].body,
              R"({ "idMonitoramento":"5501", "idNfe":"9752", "serieGta":"E", "nrGta":"123456", "municipioGta":"", )"
              R"("ufGta":"MS", "codEstabOrigem":"5002704-0042", "dataEmissao":"2026-12-05", "dataValidade":"2026-12-10", )"
              R"("totalAnimaisAbatidos":"30", "0-12M":"0", "13-24M":"12", "25-36M":"8", "+36M":"5", "0-12F":"0", )"
              R"("13-24F":"4", "25-36F":"0", "+36F":"1", "observacao":""})");
    // The identifier is written to the GTA row itself.
    EXPECT_EQ(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.GTA WHERE ID_GTA = 791")["ID_INTEGRACAO"],
              std::to_string(resposta["insert_id"].get<long long>()));
}

TEST_F(DocumentosFiscais, GTAHasNoUpdatePath) {
    // Lower-case i is ignored just like U and unknown letters: the operation letter is matched by
    // case, and GTA has no update branch.
    for (const std::string operacao : {"U", "i", "x"}) {
        const auto resposta = call("GTA/791/" + operacao);
        // The call still succeeds, with the JSON literal null as its body rather than an error
        // status.
        EXPECT_EQ(resposta.status, 200);
        EXPECT_EQ(resposta.body, "null");
    }
    // requests() includes authentications, so this also shows that no login was attempted.
    EXPECT_TRUE(niceplanet.requests().empty());
    // A NULL column reads as nullopt, so EXPECT_FALSE shows that no identifier was written.
    EXPECT_FALSE(row("SELECT ID_INTEGRACAO FROM VORTEQ_PEC.GTA WHERE ID_GTA = 791")["ID_INTEGRACAO"]);
}

TEST_F(DocumentosFiscais, ValuesWithQuotesAndBackslashesStillMakeValidJson) {
    // A raw SQL literal, so the double quote and the backslash reach the columns unescaped.
    erp.execute(R"SQL(UPDATE VORTEQ_PEC.GTA SET SERIE = 'E"1', CODIGO_ESTAB_ORIGEM = 'C:\X' WHERE ID_GTA = 791)SQL");
    answer("GTA/791/I");
    const auto enviados = exchanges();
    ASSERT_EQ(enviados.size(), 1u);
    // The raw text is checked as well: the quote must be escaped inside the request text, not just
    // survive a parse.
    EXPECT_NE(enviados[0].body.find(R"("serieGta":"E\"1", )"), std::string::npos) << enviados[0].body;
    const auto corpo = Json::parse(enviados[0].body);
    EXPECT_EQ(corpo["serieGta"], "E\"1");
    // "C:\\X" in the C++ literal holds a single backslash, so the parse shows the backslash was
    // escaped on the way out.
    EXPECT_EQ(corpo["codEstabOrigem"], "C:\\X");
}

}  // namespace
}  // namespace molvanta::resources::test
