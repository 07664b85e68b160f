// Product, group and family calls over the whole road: HTTP caller, server,
// embedded ERP, Protheus simulator.
#include "industrial_fixture.h"

#include <algorithm>

namespace molvanta::industrial::test {
namespace {

using ProdutoRoad = IndustrialRoad;

// This is the exact body Protheus must receive for the preloaded 1001/I row, compared as a string.
// Key order, key case and spacing all count.
constexpr const char* produto1001 =
    R"({"FILIAL":"01","B1_COD":"400101","B1_DESC":"PICANHA BOVINA RESFRIADA","B1_TIPO":"PA","B1_UM":"KG",)"
    R"("B1_LOCPAD":"01","B1_GRUPO":"0401","B1_POSIPI":"02013000","idDocumento":"1001"})";

TEST_F(ProdutoRoad, InclusaoPostsTheDocumentLogsAndRemovesOnlyThatStagingRow) {
    // A 1001/U row is staged alongside, so the test can check that only the 1001/I row the call
    // names is removed.
    stageProduto("1001", "U");
    const auto response = call("Produto/1001/I");

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, R"({"status":"OK","service":"SS_MATA010","method":"POST"})");
    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/rest/SS_MATA010");
    EXPECT_EQ(received[0].header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(received[0].header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    // No Authorization value may reach Protheus, even though the caller itself authenticated.
    EXPECT_EQ(received[0].header("Authorization"), "");
    EXPECT_EQ(received[0].body, produto1001);

    const auto log = logRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["ID_INTEGRACAO_RECURSO"], "101");
    EXPECT_EQ(log[0]["IDENTIFICADOR"], "INCLUSÃO");
    EXPECT_EQ(log[0]["CHAVE"], "1001");
    EXPECT_EQ(log[0]["SITUACAO"], "Integração Concluida");
    EXPECT_EQ(log[0]["JSON_ENVIO"], produto1001);
    // Both columns hold the very body the caller received.
    EXPECT_EQ(log[0]["JSON_RETORNO"], response.body);
    EXPECT_EQ(log[0]["MENSAGEM_RETORNO"], response.body);
    EXPECT_EQ(log[0]["RESOLVE_INTEGRACAO"], "0");
    EXPECT_TRUE(log[0].isNull("ID_RESOLVE_INTEGRACAO"));
    EXPECT_FALSE(log[0].isNull("TIMESTAMP_LOG"));
    EXPECT_EQ(resource(101)["ULTIMA_MENSAGEM"], "Integração OK");
    EXPECT_FALSE(resource(101).isNull("PONTEIRO_INTEGRACAO"));
    // Oracle's DATE holds whole seconds: a fraction would be dropped there.
    const auto datas = erp.query("SELECT L.TIMESTAMP_LOG, R.PONTEIRO_INTEGRACAO FROM VORTEQ_MAT.INTEGRACAO_LOG L, "
                                 "VORTEQ_MAT.INTEGRACAO_RECURSO R WHERE R.ID_INTEGRACAO_RECURSO = L.ID_INTEGRACAO_RECURSO");
    // Only the first joined row is checked. Each of its values must be a `DateTime` with zero
    // milliseconds.
    for (const auto& data : datas.rows.at(0)) EXPECT_EQ(std::get<db::DateTime>(data).millisecond, 0);

    // The order is the query's ORDER BY 1, a text sort of "id/operation".
    EXPECT_EQ(staged("PRODUTO"), (std::vector<std::string>{"1001/U", "1002/I", "1003/U", "1004/D"}));
}

TEST_F(ProdutoRoad, AlteracaoAndExclusaoUseTheirVerbsAndCarryTheDocument) {
    const struct {
        const char* path;
        const char* verb;
        const char* identificador;
        const char* key;
        const char* code;
    } cases[] = {
        {"Produto/1003/U", "PUT", "ALTERAÇÃO", "1003/U", "400103"},
        {"Produto/1004/D", "DELETE", "EXCLUSÃO", "1004/D", "400104"},
    };
    for (const auto& c : cases) {
        // Requests are cleared for each case, so `received[0]` is this case's request.
        protheus.clearRequests();
        EXPECT_EQ(call(c.path).status, 200);
        const auto received = protheus.requests();
        ASSERT_EQ(received.size(), 1u) << c.path;
        EXPECT_EQ(received[0].method, c.verb);
        EXPECT_EQ(Json::parse(received[0].body)["B1_COD"], c.code);
        EXPECT_EQ(logRows().back()["IDENTIFICADOR"], c.identificador);
        const auto left = staged("PRODUTO");
        // The staging row named by the call must be gone after it succeeds.
        EXPECT_EQ(std::find(left.begin(), left.end(), c.key), left.end()) << c.key;
    }
}

TEST_F(ProdutoRoad, ProtheusStatusesAreClassifiedAndFailuresKeepTheStagingRow) {
    const struct {
        int status;
        const char* body;
        const char* situacao;
        const char* answer;
    } cases[] = {
        {414, R"({"msg":"uri"})", "Integração Pendente (Cliente)",
         R"({"errorCode":"404","errorMessage":"{\"msg\":\"uri\"}"})"},
        {415, "tipo", "ERRO DESCONHECIDO", R"({"errorCode":"404","errorMessage":"tipo"})"},
        {499, "x", "ERRO DESCONHECIDO", R"({"errorCode":"404","errorMessage":"x"})"},
        {500, R"({"Erro":"Produto bloqueado"})", "Integração Pendente (Servidor)", R"({"Erro":"Produto bloqueado"})"},
        {511, "rede", "Integração Pendente (Servidor)", R"({"errorCode":"404","errorMessage":"rede"})"},
        {512, "x", "ERRO DESCONHECIDO", R"({"errorCode":"404","errorMessage":"x"})"},
        {404, "not found", "Integração Pendente (Cliente)", R"({"errorCode":"404","errorMessage":"not found"})"},
    };
    for (const auto& c : cases) {
        // Each case replaces the POST answer. The staging row survives every failure, so the same
        // document is sent again each time.
        answer("POST", c.status, c.body);
        const auto response = call("Produto/1001/I");
        EXPECT_EQ(response.status, 200) << c.status;
        EXPECT_EQ(Json::parse(response.body), Json::parse(c.answer)) << c.status;
        const auto last = logRows().back();
        EXPECT_EQ(last["SITUACAO"], c.situacao) << c.status;
        // A failed exchange leaves its row pending (1), to be resolved by a later exchange.
        EXPECT_EQ(last["RESOLVE_INTEGRACAO"], "1") << c.status;
        EXPECT_EQ(Json::parse(last["JSON_RETORNO"]), Json::parse(c.answer)) << c.status;
        EXPECT_EQ(staged("PRODUTO").front(), "1001/I") << c.status;
    }
}

TEST_F(ProdutoRoad, EachExchangeResolvesThePendingRowBeforeIt) {
    // The first two calls fail with 500 and leave pending rows. The third succeeds after the
    // answer is switched to 201.
    answer("POST", 500, R"({"erro":"indisponivel"})");
    call("Produto/1001/I");
    // Marks the resource so that an update by a later exchange would show.
    erp.execute(R"SQL(UPDATE vorteq_mat.integracao_recurso SET ponteiro_integracao = NULL, ultima_mensagem = 'marca'
                       WHERE id_integracao_recurso = 101)SQL");
    call("Produto/1001/I");
    answer("POST", 201, "");
    call("Produto/1001/I");

    const auto log = logRows();
    ASSERT_EQ(log.size(), 3u);
    // Each exchange points the pending row before it at its own log id and clears that row's flag,
    // which builds a chain 0→1→2.
    EXPECT_EQ(log[0]["ID_RESOLVE_INTEGRACAO"], log[1]["ID_INTEGRACAO_LOG"]);
    EXPECT_EQ(log[1]["ID_RESOLVE_INTEGRACAO"], log[2]["ID_INTEGRACAO_LOG"]);
    for (const auto& row : log) EXPECT_EQ(row["RESOLVE_INTEGRACAO"], "0");
    EXPECT_EQ(log[2]["SITUACAO"], "Integração Concluida");
    EXPECT_TRUE(log[2].isNull("ID_RESOLVE_INTEGRACAO"));
    EXPECT_EQ(resource(101)["ULTIMA_MENSAGEM"], "marca");
    EXPECT_TRUE(resource(101).isNull("PONTEIRO_INTEGRACAO"));
    // The success removed 1001/I, so the next staged row in text order comes first.
    EXPECT_EQ(staged("PRODUTO").front(), "1002/I");
}

TEST_F(ProdutoRoad, OneExchangeResolvesEveryEarlierPendingRowOfItsDocument) {
    // Two pending rows side by side, as two concurrent calls leave them, and
    // one of another document.
    for (const char* chave : {"1001", "1001", "1002"}) {
        // Rows are inserted straight into the log through its sequence, as pending (1) rows of
        // resource 101.
        erp.execute(R"SQL(
INSERT INTO vorteq_mat.integracao_log (id_integracao_log, id_integracao_recurso, identificador, chave, situacao, resolve_integracao)
VALUES (vorteq_mat.sq_integracao_log.NEXTVAL, 101, 'INCLUSÃO', :CHAVE, 'Integração Pendente (Servidor)', 1)
)SQL",
                    {{"CHAVE", std::string(chave)}});
    }
    call("Produto/1001/I");

    const auto log = logRows();
    ASSERT_EQ(log.size(), 4u);
    // Both earlier 1001 rows point at the new exchange's row, log[3]. The 1002 row, belonging to
    // another key, stays pending.
    for (int i : {0, 1}) {
        EXPECT_EQ(log[i]["RESOLVE_INTEGRACAO"], "0") << i;
        EXPECT_EQ(log[i]["ID_RESOLVE_INTEGRACAO"], log[3]["ID_INTEGRACAO_LOG"]) << i;
    }
    EXPECT_EQ(log[2]["RESOLVE_INTEGRACAO"], "1");
}

TEST_F(ProdutoRoad, APendingAlteracaoIsNotClosedByAnInclusao) {
    // Only PUT fails here. The later inclusion uses POST, which this test does not script.
    answer("PUT", 503, "{}");
    call("Produto/1003/U");
    stageProduto("1003", "I");
    call("Produto/1003/I");

    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["IDENTIFICADOR"], "ALTERAÇÃO");
    // The pending alteration stays open: an exchange of another operation on the same key does not
    // resolve it.
    EXPECT_EQ(log[0]["RESOLVE_INTEGRACAO"], "1");
    EXPECT_EQ(log[1]["IDENTIFICADOR"], "INCLUSÃO");
}

TEST_F(ProdutoRoad, AddressEndingInSlashesGivesOneSeparatorLess) {
    const struct {
        const char* suffix;
        const char* path;
    } cases[] = {{"/", "/rest/SS_MATA010"}, {"//", "/rest//SS_MATA010"}};
    for (const auto& c : cases) {
        protheus.clearRequests();
        erp.setProtheusUrl(protheus.baseUrl() + c.suffix);
        // A fresh 7000/I row is staged in each iteration.
        stageProduto("7000", "I");
        call("Produto/7000/I");
        ASSERT_EQ(protheus.requests().size(), 1u) << c.suffix;
        EXPECT_EQ(protheus.requests()[0].path, c.path);
    }
}

TEST_F(ProdutoRoad, ExchangesWithoutAnHttpStatusAreLoggedAsUnknown) {
    int closedPort = 0;
    {
        // The simulator is destroyed at the end of this block, so its port no longer has it
        // listening when the call goes there.
        sandbox::ProtheusSimulator closed;
        closedPort = closed.port();
    }
    erp.setProtheusUrl("http://127.0.0.1:" + std::to_string(closedPort) + "/rest");
    auto answer = Json::parse(call("Produto/1001/I").body);
    EXPECT_EQ(answer["errorCode"], "404");
    // The error text must name the unreachable port.
    EXPECT_NE(answer["errorMessage"].get<std::string>().find(std::to_string(closedPort)), std::string::npos);

    // An empty URL is refused with a fixed message, without any connection attempt.
    erp.setProtheusUrl("");
    answer = Json::parse(call("Produto/1001/I").body);
    EXPECT_EQ(answer, Json::parse(R"({"errorCode":"404","errorMessage":"URL API não informado."})"));

    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    for (const auto& row : log) EXPECT_EQ(row["SITUACAO"], "ERRO DESCONHECIDO");
    // The second failure stays pending, and the staging row is kept for a later attempt.
    EXPECT_EQ(log[1]["RESOLVE_INTEGRACAO"], "1");
    EXPECT_EQ(staged("PRODUTO").front(), "1001/I");
}

TEST_F(ProdutoRoad, ConsultaSendsNothingAndSaysSo) {
    // Operation G is staged like any other, yet nothing is sent. The exchange is still logged as
    // CONSULTA with an unknown-error situation.
    stageProduto("1001", "G");
    const auto response = call("Produto/1001/G");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Json::parse(response.body)["errorCode"], "404");
    EXPECT_TRUE(protheus.requests().empty());
    const auto last = logRows().back();
    EXPECT_EQ(last["IDENTIFICADOR"], "CONSULTA");
    EXPECT_EQ(last["SITUACAO"], "ERRO DESCONHECIDO");
    EXPECT_EQ(Json::parse(last["JSON_RETORNO"]), Json::parse(response.body));
}

TEST_F(ProdutoRoad, EmptyOperationIsRefusedBeforeAnythingHappens) {
    // An empty last path segment is refused with HTTP 500 before any log row is written or request
    // is sent.
    const auto response = call("Produto/1001/");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(Json::parse(response.body), Json::parse(R"({"error":"Operação não informada."})"));
    EXPECT_TRUE(protheus.requests().empty());
    EXPECT_TRUE(logRows().empty());
}

// A 2xx status means Protheus took the document, whatever its body: the
// staging row goes, the log concludes and the caller is told it was taken,
// so it is not sent (and booked) twice. An error status stays an error.
TEST_F(ProdutoRoad, AnswerThatIsNotAnObjectTellsTheCallerWhatTheLogSays) {
    const struct {
        int status;
        const char* body;
        const char* message;  // empty: accepted
        const char* situacao;
    } cases[] = {
        {200, "OK", "Resposta do Protheus não é um objeto JSON; o documento foi aceito (HTTP 200) e não deve ser "
                    "enviado de novo.", "Integração Concluida"},
        {201, "[1,2]", "Resposta do Protheus não é um objeto JSON; o documento foi aceito (HTTP 201) e não deve ser "
                       "enviado de novo.", "Integração Concluida"},
        {204, "", "Resposta vazia do Protheus; o documento foi aceito (HTTP 204) e não deve ser enviado de novo.",
         "Integração Concluida"},
        {200, "{\"status\":", "Resposta do Protheus não é um objeto JSON; o documento foi aceito (HTTP 200) e não "
                              "deve ser enviado de novo.", "Integração Concluida"},
        {500, "ERRO interno", "Resposta do Protheus não é um objeto JSON: ERRO interno",
         "Integração Pendente (Servidor)"},
    };
    for (const auto& c : cases) {
        // A row is staged for each case, because an accepted answer removes it.
        stageProduto("1001", "I");
        answer("POST", c.status, c.body);
        const auto response = call("Produto/1001/I");
        EXPECT_EQ(response.status, 200);
        const auto body = Json::parse(response.body);
        const auto last = logRows().back();
        EXPECT_EQ(last["SITUACAO"], c.situacao) << c.body;
        EXPECT_EQ(Json::parse(last["JSON_RETORNO"]), body) << c.body;
        const auto stagedRows = staged("PRODUTO");
        const bool stillStaged = std::find(stagedRows.begin(), stagedRows.end(), "1001/I") != stagedRows.end();
        // For a 2xx status the caller gets an object with `aceito` true, the status, the message
        // and the raw body, and the row is gone. Otherwise the row stays and the caller gets an
        // errorCode "404" object.
        if (c.status < 300) {
            Json expected = Json::object();
            expected["aceito"] = true;
            expected["statusCode"] = c.status;
            expected["mensagem"] = c.message;
            expected["resposta"] = c.body;
            EXPECT_EQ(body, expected) << c.body;
            EXPECT_FALSE(stillStaged) << c.body;
        } else {
            Json expected = Json::object();
            expected["errorCode"] = "404";
            expected["errorMessage"] = c.message;
            EXPECT_EQ(body, expected) << c.body;
            EXPECT_TRUE(stillStaged) << c.body;
            // The kept 1001/I rows are cleared here.
            erp.execute("DELETE FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = '1001' AND OPERACAO = 'I'");
        }
    }
}

TEST_F(ProdutoRoad, DocumentTextIsValidJsonInUtf8) {
    // The description holds a quote, a backslash, a newline and non-ASCII letters. The JSON must
    // escape the first three and keep the accented letters as raw UTF-8, as the byte search below
    // checks.
    const std::string descricao = "CORTE \"ESPECIAL\" C:\\TEMP\nLINHA 2 AÇÚCAR";
    stageProduto("8000", "I", descricao);
    call("Produto/8000/I");
    const auto body = protheus.requests().at(0).body;
    EXPECT_EQ(Json::parse(body)["B1_DESC"], descricao);
    EXPECT_NE(body.find("AÇÚCAR"), std::string::npos);
    // The log keeps exactly the bytes that were sent.
    EXPECT_EQ(logRows().back()["JSON_ENVIO"], body);
}

using GrupoRoad = IndustrialRoad;

TEST_F(GrupoRoad, ParentlessGroupGoesFirstAndBothRowsAreSent) {
    // Group 2001 needs its parent group 04, which has no parent. The parent is sent first with an
    // empty `BM_XGRPAI`, then the child with "04", and each send gets its own log row.
    const auto response = call("Grupo/2001/I");
    EXPECT_EQ(response.status, 200);
    const auto received = protheus.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].path, "/rest/SS_MATA035");
    EXPECT_EQ(received[0].body,
              R"({"Filial":"01","BM_GRUPO":"04","BM_DESC":"CORTES BOVINOS","BM_XGRPAI":"","idDocumento":"2001"})");
    EXPECT_EQ(Json::parse(received[1].body)["BM_XGRPAI"], "04");
    EXPECT_EQ(logRows().size(), 2u);
    EXPECT_EQ(logRows()[0]["ID_INTEGRACAO_RECURSO"], "102");
    // Both preloaded 2001/I rows are removed. 2002/U and 3001/I stay.
    EXPECT_EQ(staged("GRUPO"), (std::vector<std::string>{"2002/U", "3001/I"}));
}

using FamiliaRoad = IndustrialRoad;

TEST_F(FamiliaRoad, NoStagingRowLogsOneFinishedEntryAndAnswersNull) {
    // With no staging row, nothing is sent and the caller gets the literal "null". One log row is
    // written as concluded, and it explains that no temporary row was found.
    const auto response = call("Familia/9999/I");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "null");
    EXPECT_TRUE(protheus.requests().empty());
    const auto log = logRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["ID_INTEGRACAO_RECURSO"], "103");
    EXPECT_EQ(log[0]["CHAVE"], "9999");
    EXPECT_EQ(log[0]["IDENTIFICADOR"], "INCLUSÃO");
    EXPECT_EQ(log[0]["SITUACAO"], "Integração Concluida");
    EXPECT_EQ(log[0]["JSON_RETORNO"], "Log Finalizado.Registro temporário não localizado");
    EXPECT_EQ(log[0]["RESOLVE_INTEGRACAO"], "0");
    EXPECT_EQ(resource(103)["ULTIMA_MENSAGEM"], "Integração OK");
}

TEST_F(FamiliaRoad, AcceptedFamilyLeavesTheGroupTable) {
    // A family is sent to the same SS_MATA035 service, and its staging row comes from the GRUPO
    // table. Only 3001/I is removed, and the other rows, including both 2001/I rows, are
    // untouched.
    call("Familia/3001/I");
    ASSERT_EQ(protheus.requests().size(), 1u);
    EXPECT_EQ(protheus.requests()[0].path, "/rest/SS_MATA035");
    EXPECT_EQ(staged("GRUPO"), (std::vector<std::string>{"2001/I", "2001/I", "2002/U"}));
}

}  // namespace
}  // namespace molvanta::industrial::test
