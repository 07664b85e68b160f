// Filing a monitoring request and reading its state and result.
#include "tests/niceplanet/niceplanet_fixture.h"

#include "niceplanet/message_box.h"

#include <nlohmann/json.hpp>

namespace molvanta::niceplanet::test {
namespace {

using Json = nlohmann::ordered_json;

const std::string car = "MT-5107925-0A1B2C3D4E5F60718293A4B5C6D7E8F9";

// Builds a DateTime with seconds and the last field at zero, matching the minute-level dates in
// the simulator's answers.
db::DateTime at(int y, int mo, int d, int h, int mi) { return db::DateTime{y, mo, d, h, mi, 0, 0}; }

TEST_F(NicePlanetClientTest, FilingSendsTheOrdersRancherAndProperty) {
    // An empty request id means a new filing. The body takes rancher 501 and property 601 from
    // order 21 and property 11, and the embedded quote in the notes is JSON-escaped.
    const auto m = client->obterMonitoramento(car, "MOLV01", "21", "", false, "ALTA", "Lote \"A\"", "11");
    EXPECT_EQ(m.smessage, "");
    const auto wire = lastRequest();
    EXPECT_EQ(wire.path, "/solicitacao");
    EXPECT_EQ(wire.body,
              R"({"pecuarista":"501","propriedade":"601","unidade_origem":"MOLV01","prioridade":"ALTA","observacoes":"Lote \"A\""})");
    EXPECT_FALSE(m.idSolicitacao.empty());
    // A new filing reports status "0" with the description "Em Aberto". The request date comes
    // from the answer, while the blank conclusion date leaves the default value.
    EXPECT_EQ(m.status_solicitacao, "0");
    EXPECT_EQ(m.status_solicitacao_descricao, "Em Aberto");
    EXPECT_EQ(m.status_servico, "Solicitação registrada");
    EXPECT_EQ(m.data_solicitacao, at(2026, 12, 1, 8, 30));
    EXPECT_EQ(m.data_conclusao, db::DateTime{});  // blank date: unchanged

    const auto log = logRows();
    // One row is the authentication and one is the filing. The filing row has resource 18, a key
    // made of the new id, and a sent text equal to the wire body.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].at("id_integracao_recurso"), "18");
    EXPECT_EQ(log[1].at("chave"), "idSolicitacao: " + m.idSolicitacao);
    EXPECT_EQ(log[1].at("identificador"), "Ordem Compra Gado - 21");
    EXPECT_EQ(log[1].at("json_envio"), wire.body);
    EXPECT_EQ(log[1].at("situacao"), "Executada");
    expectNoSecretInTheLog();
}

TEST_F(NicePlanetClientTest, AFailedFilingReportsTheReasonAndSituationThree) {
    erp.execute("INSERT INTO vorteq_ven.entidade (id_entidade, nome) VALUES (2, 'SEM CADASTRO')");
    erp.execute(R"SQL(INSERT INTO VORTEQ_PEC.PROPRIEDADE_RURAL (ID_PROPRIEDADE_RURAL, ID_ENTIDADE, CODIGO_FAZENDA_INTEGRACAO)
VALUES (13, 2, 603))SQL");
    erp.execute("INSERT INTO VORTEQ_PEC.ORDEM_COMPRA_GADO (ID_ORDEM_COMPRA_GADO, ID_ENTIDADE_PROPRIETARIO) VALUES (23, 2)");
    erp.execute("INSERT INTO VORTEQ_PEC.ORDEM_COMPRA_GADO (ID_ORDEM_COMPRA_GADO) VALUES (24)");
    // Each failure yields an empty id, request status "3" and monitoring status "0", with
    // status_servico equal to smessage. The failure can come from missing input, a lookup, the
    // answer's "message", the status line, or an answer with no insert_id.
    const struct {
        const char* what;
        std::string car, order, property;
        int status;
        std::string answer;  // of POST /solicitacao, when scripted
        std::string message;
    } cases[] = {
        {"no CAR", "", "21", "11", 0, "", "Monitoramento Propriedade Rural - CAR não Informado"},
        {"property not registered", car, "24", "0", 0, "", "Propriedade Rural não encontrado para este domínio!"},
        {"no rancher", car, "23", "13", 0, "", "Vínculo não localizado para a propriedade CAR " + car},
        {"refusal", car, "21", "11", 200, R"({"error":true,"message":"Unidade desconhecida"})", "Unidade desconhecida"},
        {"refused status", car, "21", "11", 503, "{}", "HTTP/1.1 503 Service Unavailable"},
        {"no insert_id", car, "21", "11", 200, R"({"status":"ok"})",
         "Retorno do serviço NicePlanet sem \"insert_id\": nenhum identificador foi atribuído"},
    };
    for (const auto& c : cases) {
        if (c.status != 0) script("POST", "/solicitacao", c.status, c.answer);
        const auto m = client->obterMonitoramento(c.car, "MOLV01", c.order, "", false, "ALTA", "", c.property);
        EXPECT_EQ(m.smessage, c.message) << c.what;
        EXPECT_EQ(m.status_servico, c.message) << c.what;
        EXPECT_EQ(m.idSolicitacao, "") << c.what;
        EXPECT_EQ(m.status_solicitacao, "3") << c.what;
        EXPECT_EQ(m.status_solicitacao_descricao, "") << c.what;
        EXPECT_EQ(m.status_monitoramento, "0") << c.what;
        if (c.car.empty()) continue;  // nothing selected yet on this client's first call: no log
        const auto log = lastLogRow();
        // A failed filing is logged as "Falha" under key "OC " plus the order id.
        EXPECT_EQ(log.at("situacao"), "Falha") << c.what;
        EXPECT_EQ(log.at("mensagem_retorno"), c.message) << c.what;
        EXPECT_EQ(log.at("chave"), "OC " + c.order) << c.what;
    }
    EXPECT_EQ(requests().size(), 8u);  // authentications, and the three filings that got that far
    expectNoSecretInTheLog();
}

TEST_F(NicePlanetClientTest, ConsultingReadsTheRequestAndTheMonitoring) {
    // Request 900 is answered and has a monitoring record. The answer holds a negative decimal, a
    // null, a boolean and a number, and the PDF URL has escaped slashes, so the conversions below
    // are exercised.
    simulator.setSolicitacao("900", R"([{"status":"Respondida","status_solicitacao":"2","parecer":"ok",
        "data_conclusao":"2026-12-05 10:00:00"}])");
    simulator.setMonitoramento("900", R"([{"situacao":"1","id":"901","biomas":"Cerrado","latitude":-15.5,
        "longitude":null,"coordenadas_alteradas":false,"tipo_monitoramento":"Completo",
        "data_monitoramento":"2026-12-04 09:15:00","analista":"Ana","status":"Concluido","id_smba":12,
        "PDF":"https:\\/\\/relatorios.example\\/900.pdf","parecer":"Liberado sem ressalvas"}])");
    const auto m = client->obterMonitoramento(car, "MOLV01", "21", "900", false, "", "", "");
    EXPECT_EQ(m.smessage, "");
    EXPECT_EQ(m.idSolicitacao, "900");
    EXPECT_EQ(m.status_servico, "Respondida");
    EXPECT_EQ(m.status_solicitacao, "2");
    EXPECT_EQ(m.status_solicitacao_descricao, "Respondida");
    EXPECT_EQ(m.data_conclusao, at(2026, 12, 5, 10, 0));
    EXPECT_EQ(m.status_monitoramento, "1");
    EXPECT_EQ(m.status_monitoramento_descricao, "Liberado");
    EXPECT_EQ(m.monitoramento, "901");
    EXPECT_EQ(m.bioma, "Cerrado");
    // Numbers are turned into text with a decimal comma. Null becomes empty, false becomes
    // "false", 12 becomes "12", and the escaped slashes come out plain.
    EXPECT_EQ(m.latitude, "-15,5");
    EXPECT_EQ(m.longitude, "");
    EXPECT_EQ(m.coordenadas_alteradas, "false");
    EXPECT_EQ(m.data_monitoramento, at(2026, 12, 4, 9, 15));
    EXPECT_EQ(m.anotacoes, "");  // absent member
    EXPECT_EQ(m.id_smba, "12");
    EXPECT_EQ(m.pdf, "https://relatorios.example/900.pdf");
    EXPECT_EQ(m.parecer, "Liberado sem ressalvas");

    const auto wire = requests();
    // After one authentication, consulting sends two GETs, for the request and then the
    // monitoring. Both carry the first issued token and have no body.
    ASSERT_EQ(wire.size(), 3u);
    for (const auto i : {1, 2}) {
        EXPECT_EQ(wire[i].method, "GET");
        EXPECT_EQ(wire[i].body, "");
        EXPECT_EQ(wire[i].header("X-Token"), simulator.issuedTokens().at(0));
    }
    EXPECT_EQ(wire[1].path, "/solicitacao/900");
    EXPECT_EQ(wire[2].path, "/monitoramento/900");
    const auto log = logRows();
    ASSERT_EQ(log.size(), 3u);
    // The request read is logged under resource 19 and the monitoring read under 20. Each log row
    // keys and describes itself by the request id, and keeps the raw answer.
    EXPECT_EQ(log[1].at("id_integracao_recurso"), "19");
    EXPECT_EQ(log[2].at("id_integracao_recurso"), "20");
    for (const auto i : {1, 2}) {
        EXPECT_EQ(log[i].at("chave"), "idSolicitacao: 900");
        EXPECT_EQ(log[i].at("json_envio"), "idSolicitacao: 900");
        EXPECT_EQ(log[i].at("situacao"), "Executada");
        EXPECT_EQ(log[i].at("mensagem_retorno"), "Operação realizada com sucesso!");
    }
    EXPECT_EQ(Json::parse(log[2].at("json_retorno"))[0]["id"], "901");
}

TEST_F(NicePlanetClientTest, ConsultingWithoutMonitoringKeepsTheRequest) {
    simulator.setSolicitacao("901", R"([{"status":"Aguardando"}])");
    simulator.setSolicitacao("902", R"([{"status":"Respondida","status_solicitacao":"3","parecer":"CAR cancelado"}])");
    simulator.setSolicitacao("903", R"([{"status":"Aguardando"}])");
    simulator.setMonitoramento("903", R"([{"situacao":"7"}])");

    // When the request exists but has no monitoring, the id is kept and the monitoring status is
    // "0". The failure is logged, but the request status is left empty rather than set to "3".
    auto m = client->obterMonitoramento(car, "", "21", "901", false, "", "", "");
    EXPECT_EQ(m.smessage, "Monitoramento não localizado!");
    EXPECT_EQ(m.idSolicitacao, "901");
    EXPECT_EQ(m.status_monitoramento, "0");
    EXPECT_EQ(m.status_solicitacao, "");  // a consultation's failure does not make it "3"
    EXPECT_EQ(lastLogRow().at("situacao"), "Falha");

    // A request answered with status "3" surfaces its "parecer" as the message.
    m = client->obterMonitoramento(car, "", "21", "902", false, "", "", "");
    EXPECT_EQ(m.smessage, "CAR cancelado");

    // Without a status_solicitacao member, the request reads as "0" ("Em Aberto"). Monitoring code
    // 7 is kept as it is, with no description.
    m = client->obterMonitoramento(car, "", "21", "903", false, "", "", "");
    EXPECT_EQ(m.smessage, "");
    EXPECT_EQ(m.status_solicitacao, "0");
    EXPECT_EQ(m.status_solicitacao_descricao, "Em Aberto");
    EXPECT_EQ(m.status_monitoramento, "7");
    EXPECT_EQ(m.status_monitoramento_descricao, "");  // unknown code: no description

    // The wildcard answer makes every request read return an object instead of a list. The message
    // then says it is not a list, and the id is cleared.
    script("GET", "/solicitacao/*", 200, R"({"status":"x"})");
    m = client->obterMonitoramento(car, "", "21", "904", false, "", "", "");
    EXPECT_NE(m.smessage.find("não é uma lista"), std::string::npos) << m.smessage;
    EXPECT_EQ(m.idSolicitacao, "");
}

TEST_F(NicePlanetClientTest, MessageBoxesShowTheOutcomeOnlyWhenAsked) {
    std::vector<std::pair<MessageKind, std::string>> shown;
    // The hook collects every message box instead of showing it.
    setMessageBoxHook([&](MessageKind kind, const std::string& text) { shown.emplace_back(kind, text); });
    client->obterMonitoramento(car, "MOLV01", "21", "", true, "", "", "11");
    client->obterMonitoramento("", "MOLV01", "21", "", true, "", "", "11");
    // The first call succeeds and the second fails, both with the show flag set, so two boxes
    // appear. The third fails with the flag cleared and shows nothing.
    client->obterMonitoramento("", "MOLV01", "21", "", false, "", "", "11");
    // The hook captures the local vector by reference, so it is removed before the vector goes out
    // of scope.
    setMessageBoxHook(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], std::pair(MessageKind::Information, std::string("Operação realizada com sucesso!")));
    EXPECT_EQ(shown[1],
              std::pair(MessageKind::Warning, std::string("Monitoramento Propriedade Rural - CAR não Informado")));
}

}  // namespace
}  // namespace molvanta::niceplanet::test
