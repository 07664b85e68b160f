// ResolveMonitoramento: the open request of a purchase order consulted and
// its result written into the request row and the purchase order.
#include "tests/resources/recursos_fixture.h"

namespace molvanta::resources::test {
namespace {

// A request reported as concluded, whose completion date later shows up in the stored row as
// dd/mm/yyyy hh:mm:ss.
constexpr const char* solicitacaoRespondida =
    R"([{"status":"Concluída","status_solicitacao":"2","parecer":"Sem restrições","data_conclusao":"2026-12-11 09:15:00"}])";
// A full monitoring answer; the PDF URL carries JSON-escaped slashes that must be stored
// unescaped.
constexpr const char* monitoramentoLiberado = R"([{"situacao":"1","id":"99001","biomas":"Cerrado","latitude":"-20.4697",
"longitude":"-54.6201","coordenadas_alteradas":"N","tipo_monitoramento":"Automático","data_monitoramento":"2026-12-11 08:00:00",
"analista":"Ana","anotacoes":"ok","status":"Liberado","latitudeDecimal":"-20.4697","longitudeDecimal":"-54.6201",
"id_smba":"SMBA-7","nao_teve_comercializacao":"0","data_cadastro_partida":"2026-12-10 17:30:00",
"user_alteracao_partida":"ana","blockChainHash":"0xabc","analise_cartografica_complemento":"nada consta",
"analise_cartografica_parecer":"conforme","PDF":"https:\\/\\/laudos.niceplanet.example\\/99001.pdf","parecer":"Apto"}])";

class Monitoramento : public RecursosRoad {
protected:
    // The whole request row as strings, so before and after can be compared in one assertion.
    Row solicitacao(int id) {
        return row("SELECT * FROM VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO WHERE ID_ORDEM_COMPRA_MONITORAMENTO = :ID",
                   {{"ID", std::int64_t{id}}});
    }
    // TO_CHAR returns the numeric column as text under the label N; NULL comes back as nullopt.
    std::optional<std::string> numeroMonitoramento(int ordem) {
        return row("SELECT TO_CHAR(NUMERO_MONITORAMENTO_TAC) N FROM VORTEQ_PEC.ORDEM_COMPRA_GADO "
                   "WHERE ID_ORDEM_COMPRA_GADO = :ID",
                   {{"ID", std::int64_t{ordem}}})["N"];
    }
    // A successful resolve and a call with nothing open both answer 200 with null, so every use of
    // this helper expects exactly that.
    void resolve(const std::string& ordem) {
        const auto resposta = call("ResolveMonitoramento/" + ordem);
        EXPECT_EQ(resposta.status, 200) << resposta.body;
        EXPECT_EQ(resposta.body, "null");
    }
};

TEST_F(Monitoramento, AnAnsweredRequestStoresTheMonitoringAndIsNotPolledAgain) {
    // Both answers are scripted under request id 8801, the open request of order 732.
    niceplanet.setSolicitacao("8801", solicitacaoRespondida);
    niceplanet.setMonitoramento("8801", monitoramentoLiberado);
    resolve("732");

    const auto enviados = exchanges();
    // Exactly two exchanges, in this order: first the request is consulted, then the monitoring is
    // fetched.
    ASSERT_EQ(enviados.size(), 2u);
    EXPECT_EQ(enviados[0].method + " " + enviados[0].path, "GET /solicitacao/8801");
    EXPECT_EQ(enviados[1].method + " " + enviados[1].path, "GET /monitoramento/8801");

    // On success MENSAGEM is cleared to NULL, the dates come back as dd/mm/yyyy hh:mm:ss, and the
    // PDF link is stored with its escapes removed.
    const Row esperado{{"ID_ORDEM_COMPRA_MONITORAMENTO", "741"},
                       {"ID_ORDEM_COMPRA_GADO", "732"},
                       {"ID_SOLICITACAO", "8801"},
                       {"SITUACAO_SOLICITACAO", "2"},
                       {"MENSAGEM", std::nullopt},
                       {"DATA_CONCLUSAO", "11/12/2026 09:15:00"},
                       {"ID_MONITORAMENTO", "99001"},
                       {"SITUACAO_MONITORAMENTO", "1"},
                       {"BIOMA", "Cerrado"},
                       {"LATITUDE", "-20.4697"},
                       {"LONGITUDE", "-54.6201"},
                       {"COORDENADAS_ALTERADAS", "N"},
                       {"PARECER", "Apto"},
                       {"TIPO_MONITORAMENTO", "Automático"},
                       {"DATA_MONITORAMENTO", "11/12/2026 08:00:00"},
                       {"ANOTACOES", "ok"},
                       {"STATUS", "Liberado"},
                       {"LATITUDE_DECIMAL", "-20.4697"},
                       {"LONGITUDE_DECIMAL", "-54.6201"},
                       {"ID_SMBA", "SMBA-7"},
                       {"COMERCIALIZACAO", "0"},
                       {"DATA_CADASTRO_PARTIDA", "10/12/2026 17:30:00"},
                       {"USUARIO_ALTERACAO_PERTIDA", "ana"},
                       {"BLOCKCHAINHASH", "0xabc"},
                       {"ANALISE_CARTOGRAFICA_COMPL", "nada consta"},
                       {"ANALISE_CARTOGRAFICA_PARECER", "conforme"},
                       {"LINK_PDF_RESULTADO", "https://laudos.niceplanet.example/99001.pdf"}};
    EXPECT_EQ(solicitacao(741), esperado);
    // The monitoring id is also copied onto the purchase order.
    EXPECT_EQ(numeroMonitoramento(732), "99001");

    auto log = logRows();
    ASSERT_EQ(log.size(), 3u);  // authentication, the request's consultation, the monitoring
    EXPECT_EQ(log[1].at("NOME_RECURSO"), "solicitacao_consulta");
    EXPECT_EQ(log[2].at("NOME_RECURSO"), "monitoramento");
    // The key names the request and the identifier names the order.
    EXPECT_EQ(log[2].at("CHAVE"), "idSolicitacao: 8801");
    EXPECT_EQ(log[2].at("IDENTIFICADOR"), "Ordem Compra Gado - 732");

    niceplanet.clearRequests();
    resolve("732");  // resolved: no open request is left
    // Empty even of logins: with nothing open, the service is not contacted.
    EXPECT_TRUE(niceplanet.requests().empty());
}

TEST_F(Monitoramento, ARequestStillInAnalysisUpdatesOnlyItsState) {
    // Earlier values are placed on the request row and the order, so the test can show they
    // survive an answer that is still in analysis.
    erp.execute("UPDATE VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO SET BIOMA = 'Pantanal', DATA_CONCLUSAO = SYSDATE "
                "WHERE ID_ORDEM_COMPRA_MONITORAMENTO = 741");
    erp.execute("UPDATE VORTEQ_PEC.ORDEM_COMPRA_GADO SET NUMERO_MONITORAMENTO_TAC = 4242 WHERE ID_ORDEM_COMPRA_GADO = 732");
    const auto antes = solicitacao(741);
    niceplanet.setSolicitacao("8801", R"([{"status":"Em análise","status_solicitacao":"1","parecer":""}])");
    resolve("732");

    // Only the state and the message change; BIOMA, DATA_CONCLUSAO and the other columns keep
    // their earlier values.
    auto esperado = antes;
    esperado["SITUACAO_SOLICITACAO"] = "1";
    esperado["MENSAGEM"] = "Monitoramento não localizado!";
    EXPECT_EQ(solicitacao(741), esperado);
    EXPECT_EQ(numeroMonitoramento(732), "4242");  // no monitoring came back: the stored number stays
}

TEST_F(Monitoramento, OnlyTheNewestOpenRequestIsResolved) {
    // A second open request, 745, for the same order.
    erp.execute("INSERT INTO VORTEQ_PEC.ORDEM_COMPRA_MONITORAMENTO (ID_ORDEM_COMPRA_MONITORAMENTO, ID_ORDEM_COMPRA_GADO, "
                "ID_SOLICITACAO) VALUES (745, 732, 8805)");
    niceplanet.setSolicitacao("8805", solicitacaoRespondida);
    niceplanet.setMonitoramento("8805", monitoramentoLiberado);
    resolve("732");
    // The consultation goes to 8805, not 8801.
    EXPECT_EQ(exchanges().at(0).path, "/solicitacao/8805");
    EXPECT_EQ(solicitacao(745)["ID_MONITORAMENTO"], "99001");
    // The other request, 741, gets no monitoring id.
    EXPECT_FALSE(solicitacao(741)["ID_MONITORAMENTO"]);
    EXPECT_EQ(solicitacao(741)["SITUACAO_SOLICITACAO"], "1");
}

TEST_F(Monitoramento, NothingOpenOrAFailedConsultationWritesNothing) {
    resolve("731");  // monitored already, no open request
    resolve("999");  // no such order
    EXPECT_TRUE(niceplanet.requests().empty());

    // A wrong password on the SMGEO integration row makes authentication fail.
    erp.execute("UPDATE vorteq_mat.integracao_api SET senha = 'wrong' WHERE nome = 'SMGEO'");
    const auto antes = solicitacao(741);
    resolve("732");
    ASSERT_EQ(niceplanet.requests().size(), 1u);  // the refused authentication only
    // After the refused login, nothing is written to the request or to the order.
    EXPECT_EQ(solicitacao(741), antes);
    EXPECT_FALSE(numeroMonitoramento(732));
}


// What decides reaches the ERP whole or not at all; texts for people are cut
// to their columns and stay whole in the log row.
TEST_F(Monitoramento, ANonNumericMonitoringNumberIsTheServicesFaultAndLeavesTheRequestOpen) {
    const auto antes = solicitacao(741);
    niceplanet.setSolicitacao("8801", solicitacaoRespondida);
    // The id "M1" cannot go into the numeric NUMERO_MONITORAMENTO_TAC column.
    niceplanet.setMonitoramento("8801", R"([{"situacao":"1","id":"M1"}])");
    const auto resposta = call("ResolveMonitoramento/732");
    // Still a 200, but the body is an Erro object instead of the null that resolve() expects.
    EXPECT_EQ(resposta.status, 200);
    const std::string falha = "Falha do servico NicePlanet: o valor \"M1\" nao cabe na coluna "
                              "VORTEQ_PEC.ORDEM_COMPRA_GADO.NUMERO_MONITORAMENTO_TAC (NUMBER)";
    // The caller's text is plain ASCII, while the log's MENSAGEM_RETORNO keeps the accents.
    EXPECT_EQ(Json::parse(resposta.body), (Json{{"Erro", falha}}));

    // Neither the request row nor the order changes, so the request stays open.
    EXPECT_EQ(solicitacao(741), antes);
    EXPECT_FALSE(numeroMonitoramento(732));
    const auto log = logRows().back();
    EXPECT_EQ(log.at("NOME_RECURSO"), "monitoramento");
    EXPECT_EQ(log.at("SITUACAO"), "Falha");
    EXPECT_EQ(log.at("MENSAGEM_RETORNO"), "Falha do serviço NicePlanet: o valor \"M1\" não cabe na coluna "
                                          "VORTEQ_PEC.ORDEM_COMPRA_GADO.NUMERO_MONITORAMENTO_TAC (NUMBER)");
    // The answer is logged exactly as it was received.
    EXPECT_EQ(log.at("JSON_RETORNO"), R"([{"situacao":"1","id":"M1"}])");

    niceplanet.setMonitoramento("8801", monitoramentoLiberado);  // still open: a later call resolves it
    resolve("732");
    EXPECT_EQ(solicitacao(741)["ID_MONITORAMENTO"], "99001");
    // The second attempt writes both the request row and the order number.
    EXPECT_EQ(numeroMonitoramento(732), "99001");
}

TEST_F(Monitoramento, ALongVerdictAndReportLinkAreCutAndTheVerdictCodeIsStored) {
    std::string parecer;
    for (int i = 0; i < 2001; ++i) parecer += "ã";  // 4002 bytes
    // 1000 letters make the URL longer than its column.
    const std::string pdf = "https://laudos.niceplanet.example/" + std::string(1000, 'p') + ".pdf";
    Json monitoramento = Json::parse(R"([{"situacao":"3","id":"99002","status":"Bloqueado"}])");
    monitoramento[0]["parecer"] = parecer;
    monitoramento[0]["PDF"] = pdf;
    niceplanet.setSolicitacao("8801", solicitacaoRespondida);
    niceplanet.setMonitoramento("8801", monitoramento.dump());
    resolve("732");

    auto gravada = solicitacao(741);
    EXPECT_EQ(gravada["ID_MONITORAMENTO"], "99002");
    EXPECT_EQ(gravada["SITUACAO_MONITORAMENTO"], "3");
    EXPECT_EQ(numeroMonitoramento(732), "99002");
    // 3996 bytes are 1998 two-byte characters; the three-byte ellipsis brings the total to 3999
    // bytes.
    EXPECT_EQ(gravada["PARECER"], parecer.substr(0, 3996) + "…");  // whole characters, 3999 bytes
    // 997 ASCII bytes plus the three-byte ellipsis make 1000 bytes.
    EXPECT_EQ(gravada["LINK_PDF_RESULTADO"], pdf.substr(0, 997) + "…");
    const auto log = logRows().back();
    // Cutting text to fit is no failure: the log row reads Executada.
    EXPECT_EQ(log.at("SITUACAO"), "Executada");
    EXPECT_EQ(Json::parse(*log.at("JSON_RETORNO")), monitoramento);  // the whole answer
}

}  // namespace
}  // namespace molvanta::resources::test
