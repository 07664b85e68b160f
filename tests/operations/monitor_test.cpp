// The integration monitor (its JSON answers and the page in a real
// browser) and the exchange counters, on the embedded demo ERP with the
// Protheus simulator.
#include "chromium.h"
#include "prometheus_text.h"

#include "db/embedded/embedded_driver.h"
#include "net/http_client.h"
#include "sandbox/demo_erp.h"
#include "sandbox/protheus_simulator.h"
#include "web/http/http_listener.h"
#include "web/server_container.h"

#include <gtest/gtest.h>
#include <Poco/Base64Encoder.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace molvanta::web::test {
namespace {

using Json = nlohmann::ordered_json;

std::string basic(const std::string& user, const std::string& password) {
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    encoder << user << ":" << password;
    encoder.close();
    return "Basic " + text.str();
}

class MonitorRoad : public ::testing::Test {
protected:
    MonitorRoad() {
        erp.setProtheusUrl(protheus.baseUrl());
        listener.setDefaultPort(0);
        listener.start();
    }
    ~MonitorRoad() override { listener.stop(); }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(listener.boundPort()); }

    // Sends a staged product (operation I, U or D) to the simulator, which answers `status`.
    void produto(const std::string& id, int status, const std::string& body = {}, const std::string& operacao = "I") {
        sandbox::ScriptedAnswer answer;
        answer.status = status;
        answer.body = body;
        protheus.setAnswer("SS_MATA010", "*", answer);
        const auto reply = http.request("GET", base() + "/api/rest/TServicosIndustrial/Produto/" + id + "/" + operacao, "",
                                        {{"Authorization", sandbox::DemoErp::basicAuthorization()}});
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    net::HttpResponse monitor(const std::string& method, const std::string& call, const std::string& session) {
        net::Headers headers;
        if (!session.empty()) headers.emplace_back("Pragma", "dssession=" + session);
        return http.request(method, base() + "/monitor/api/" + call, "", headers);
    }

    Json monitorJson(const std::string& call, const std::string& session) {
        const auto reply = monitor("GET", call, session);
        EXPECT_EQ(reply.status, 200) << call << ": " << reply.body;
        return Json::parse(reply.body);
    }

    net::HttpResponse signIn(const std::string& authorization) {
        net::Headers headers;
        if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
        return http.request("POST", base() + "/monitor/api/session", "", headers);
    }

    std::string signIn() {
        const auto reply = signIn(sandbox::DemoErp::basicAuthorization());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return Json::parse(reply.body).value("session", "");
    }

    Exposition metrics() { return Exposition(http.request("GET", base() + "/metrics").body); }

    // Rows written by someone else (as the NicePlanet log procedure does), keys from..to.
    void foreignRows(int resource, int from, int to, const std::string& situation) {
        const auto owner = db::EmbeddedSession::openAsOwner(db::embeddedDatabaseFile(erp.folder(), erp.database));
        for (int id = from; id <= to; ++id) {
            owner->execute(R"SQL(
INSERT INTO vorteq_mat.integracao_log (id_integracao_log, id_integracao_recurso, timestamp_log, identificador, chave,
                                       situacao, json_envio, json_retorno, mensagem_retorno, resolve_integracao)
VALUES (:ID, :RECURSO, SYSDATE, 'CADASTRO', :CHAVE, :SITUACAO, '{"nome":"Ana"}', '{"id":77}', 'ok', 0)
)SQL",
                           {{"ID", std::int64_t{id}},
                            {"RECURSO", std::int64_t{resource}},
                            {"CHAVE", std::to_string(id)},
                            {"SITUACAO", situation}});
        }
    }

    sandbox::ProtheusSimulator protheus;
    sandbox::DemoErp erp;
    TServerContainer1 container;
    HttpListener listener;
    net::HttpClient http{net::HttpTimeouts{}};
};

using MonitorApi = MonitorRoad;

TEST_F(MonitorApi, SignInOnlyWithAWorkingDatabaseLogin) {
    erp.execute("CREATE USER NOROLE IDENTIFIED BY secret");
    const auto sessionsBefore = container.DSServer1().sessions().size();
    struct Refused {
        std::string authorization;
        std::string message;
    };
    const Refused refused[] = {
        {basic("MOLVANTA", "wrong"), "ORA-01017"},
        {"", "ORA-01017"},
        {basic("NOROLE", "secret"), "VORTEQ_USER"},
    };
    for (const auto& r : refused) {
        const auto reply = signIn(r.authorization);
        EXPECT_EQ(reply.status, 403) << reply.body;
        EXPECT_NE(Json::parse(reply.body).value("error", "").find(r.message), std::string::npos) << reply.body;
        EXPECT_TRUE(reply.header("WWW-Authenticate").empty());
    }
    EXPECT_EQ(container.DSServer1().sessions().size(), sessionsBefore);

    const auto reply = signIn(sandbox::DemoErp::basicAuthorization());
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto answer = Json::parse(reply.body);
    EXPECT_EQ(answer["user"], "MOLVANTA");
    EXPECT_EQ(answer["database"], "DEMO");
    EXPECT_EQ(answer.contains("password"), false);
    EXPECT_EQ(reply.body.find("molvanta\""), std::string::npos);
}

TEST_F(MonitorApi, NoReadingWithoutASession) {
    for (const std::string session : {"", "0123456789abcdef0123456789abcdef"}) {
        for (const char* call : {"log", "resources", "log/1"}) {
            const auto reply = monitor("GET", call, session);
            EXPECT_EQ(reply.status, 403) << call;
            EXPECT_EQ(Json::parse(reply.body)["error"], "Your monitor session has ended. Sign in again.");
        }
    }
    const auto session = signIn();
    EXPECT_EQ(monitor("GET", "log", session).status, 200);
    EXPECT_EQ(monitor("DELETE", "session", session).status, 200);
    EXPECT_EQ(monitor("GET", "log", session).status, 403);
}

TEST_F(MonitorApi, RecentExchangesFiltersAndTexts) {
    produto("1001", 201);
    produto("1002", 500, R"({"erro":"bloqueado","valor":10.50})");
    foreignRows(2, 900, 900, "Executada");
    const auto session = signIn();

    const auto all = monitorJson("log", session)["rows"];
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]["id"], 900);  // newest first
    EXPECT_EQ(all[0]["resource"], "pecuarista_novo");
    EXPECT_EQ(all[0]["service"], "SMGEO");
    const auto pending = all[1];
    EXPECT_EQ(pending["resource"], "Produto");
    EXPECT_EQ(pending["service"], "PROTHEUS");
    EXPECT_EQ(pending["identifier"], "INCLUSÃO");
    EXPECT_EQ(pending["key"], "1002");
    EXPECT_EQ(pending["situation"], "Integração Pendente (Servidor)");
    EXPECT_EQ(pending["pending"], true);
    EXPECT_EQ(all[2]["key"], "1001");
    EXPECT_EQ(all[2]["pending"], false);
    EXPECT_EQ(all[2]["time"].get<std::string>().size(), 19u);  // YYYY-MM-DD HH:MM:SS

    struct Filtered {
        std::string query;
        std::vector<std::string> keys;
    };
    const Filtered filtered[] = {
        {"pending=1", {"1002"}},
        {"resource=101", {"1002", "1001"}},
        {"resource=2", {"900"}},
        {"key=1001", {"1001"}},
        {"key=100", {}},
        {"situation=pendente", {"1002"}},
        {"situation=CONCLUIDA&resource=101", {"1001"}},
        {"situation=%25", {}},
        {"before=" + all[1]["id"].dump(), {"1001"}},
        {"pending=1&key=1001", {}},
    };
    for (const auto& f : filtered) {
        std::vector<std::string> keys;
        const auto page = monitorJson("log?" + f.query, session);
        for (const auto& row : page["rows"]) keys.push_back(row["key"]);
        EXPECT_EQ(keys, f.keys) << f.query;
    }
    EXPECT_EQ(monitor("GET", "log?resource=Produto", session).status, 400);
    EXPECT_EQ(monitor("GET", "log?before=1e3", session).status, 400);

    const auto texts = monitorJson("log/" + pending["id"].dump(), session);
    EXPECT_NE(texts["sent"].get<std::string>().find(R"("idDocumento":"1002")"), std::string::npos) << texts;
    EXPECT_NE(texts["returned"].get<std::string>().find(R"("erro":"bloqueado")"), std::string::npos) << texts;
    EXPECT_EQ(texts["message"], texts["returned"]);
    EXPECT_EQ(monitor("GET", "log/424242", session).status, 404);
    EXPECT_EQ(monitor("GET", "log/abc", session).status, 404);
    EXPECT_EQ(monitor("GET", "nothing", session).status, 404);

    Json produtoResource, grupoResource;
    const auto resources = monitorJson("resources", session);
    for (const auto& resource : resources["resources"]) {
        if (resource["resource"] == "Produto") produtoResource = resource;
        if (resource["resource"] == "Grupo") grupoResource = resource;
    }
    EXPECT_EQ(produtoResource["pending"], 1);
    EXPECT_EQ(produtoResource["service"], "PROTHEUS");
    EXPECT_EQ(grupoResource["pending"], 0);
}

TEST_F(MonitorApi, PagesOfAHundred) {
    foreignRows(2, 1, 150, "Executada");
    const auto session = signIn();
    const auto first = monitorJson("log", session);
    ASSERT_EQ(first["rows"].size(), 100u);
    EXPECT_EQ(first["more"], true);
    EXPECT_EQ(first["rows"][0]["id"], 150);
    const auto second = monitorJson("log?before=" + first["rows"][99]["id"].dump(), session);
    ASSERT_EQ(second["rows"].size(), 50u);
    EXPECT_EQ(second["more"], false);
    EXPECT_EQ(second["rows"][0]["id"], 50);
}

TEST_F(MonitorRoad, ProtheusExchangesCountedByOutcome) {
    const auto before = metrics();
    produto("1001", 201);
    produto("1002", 503);
    produto("1003", 450, {}, "U");
    produto("1004", 404, {}, "D");
    const auto after = metrics();
    auto moved = [&](const char* outcome) {
        const Labels labels{{"service", "PROTHEUS"}, {"outcome", outcome}};
        return after.value("molvanta_outside_exchanges_total", labels) -
               before.value("molvanta_outside_exchanges_total", labels);
    };
    EXPECT_EQ(moved("concluded"), 1);
    EXPECT_EQ(moved("pending"), 2);
    EXPECT_EQ(moved("unknown"), 1);
    const Labels produto200{{"class", "TServicosIndustrial"}, {"method", "Produto"}, {"status", "200"}};
    EXPECT_EQ(after.value("molvanta_rest_calls_total", produto200) - before.value("molvanta_rest_calls_total", produto200),
              4);
}

// Runs the page as an operator would: sign in, read, filter, open a row.
class MonitorPage : public MonitorRoad {
protected:
    void SetUp() override {
        const auto executable = Chromium::installed();
        if (!executable) GTEST_SKIP() << "Chromium is not installed (/usr/bin/chromium): scripts/install-deps.sh installs it";
        browser = std::make_unique<Chromium>(*executable);
    }

    Json run(const std::string& script) { return browser->evaluate(tab, script); }
    void waitFor(const std::string& condition) { browser->waitFor(tab, condition); }

    // The visible cells of the exchange rows.
    std::vector<std::vector<std::string>> rows() {
        std::vector<std::vector<std::string>> result;
        for (const auto& row :
             run("Array.from(document.querySelectorAll('#rows tr.exchange'))"
                 ".map(function (r) { return Array.from(r.cells).slice(0, 6).map(function (c) { return c.textContent; }); })")) {
            result.push_back(row.get<std::vector<std::string>>());
        }
        return result;
    }

    void signInAs(const std::string& user, const std::string& password) {
        run("document.getElementById('user').value = " + Json(user).dump() +
            "; document.getElementById('password').value = " + Json(password).dump() +
            "; document.getElementById('signIn').requestSubmit(); true");
    }

    // Screenshots for a person to look at, when MOLVANTA_SCREENSHOTS names a folder.
    void screenshot(const std::string& name) {
        const char* folder = std::getenv("MOLVANTA_SCREENSHOTS");
        if (!folder) return;
        const auto png = browser->command("Page.captureScreenshot", {{"format", "png"}}, tab)["data"].get<std::string>();
        std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary) << decodeBase64(png);
    }

    static std::string decodeBase64(const std::string& text);

    std::unique_ptr<Chromium> browser;
    std::string tab;
};

std::string MonitorPage::decodeBase64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const auto value = alphabet.find(c);
        if (value == std::string::npos) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return bytes;
}

TEST_F(MonitorPage, SignInReadFilterAndOpenTheJson) {
    produto("1001", 201);
    produto("1002", 500, R"({"erro":"bloqueado","valor":10.50})");
    foreignRows(2, 900, 900, "Executada");

    tab = browser->openTab(base() + "/monitor");
    waitFor("location.pathname === '/monitor' && document.readyState === 'complete' && "
            "!document.getElementById('signIn').hidden");
    signInAs("MOLVANTA", "wrong");
    waitFor("document.getElementById('signInError').textContent.indexOf('ORA-01017') >= 0");

    signInAs("MOLVANTA", "molvanta");
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 3");
    screenshot("monitor-desktop");
    EXPECT_EQ(run("document.getElementById('who').textContent"), "MOLVANTA @ DEMO");
    EXPECT_EQ(run("document.getElementById('password').value"), "");
    const auto shown = rows();
    EXPECT_EQ(shown[1], (std::vector<std::string>{shown[1][0], "Produto", "INCLUSÃO", "1002",
                                                  "Integração Pendente (Servidor)", "Yes"}));
    EXPECT_EQ(shown[2], (std::vector<std::string>{shown[2][0], "Produto", "INCLUSÃO", "1001",
                                                  "Integração Concluida", "No"}));
    EXPECT_EQ(shown[0][1], "pecuarista_novo");
    waitFor("document.getElementById('pendingList').textContent.indexOf('Produto (PROTHEUS): 1 pending') >= 0");
    EXPECT_EQ(run("performance.getEntriesByType('resource').every(function (e) {"
                  " return e.name.indexOf(location.origin + '/') === 0; })"),
              true);

    run("document.getElementById('pendingOnly').click()");
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 1");
    EXPECT_EQ(rows()[0][3], "1002");

    run("document.querySelector('#rows tr.exchange .show-json').click()");
    waitFor("document.querySelectorAll('#rows tr.detail pre.json').length === 2");
    screenshot("monitor-json");
    const auto texts = run("Array.from(document.querySelectorAll('#rows tr.detail pre.json'))"
                           ".map(function (p) { return p.textContent; })");
    const auto sent = texts[0].get<std::string>();
    EXPECT_TRUE(sent.starts_with("{\n  \"FILIAL\": \"01\",\n  \"B1_COD\": ")) << sent;
    EXPECT_TRUE(sent.ends_with(",\n  \"idDocumento\": \"1002\"\n}")) << sent;
    EXPECT_NE(texts[1].get<std::string>().find("\n  \"erro\": \"bloqueado\""), std::string::npos) << texts[1];

    // A phone: one card per exchange, nothing wider than the screen.
    browser->command("Emulation.setDeviceMetricsOverride",
                     {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", true}}, tab);
    waitFor("getComputedStyle(document.querySelector('#log thead')).display === 'none'");
    EXPECT_EQ(run("document.documentElement.scrollWidth <= window.innerWidth"), true);
    screenshot("monitor-phone");

    const auto session = run("JSON.parse(sessionStorage.getItem('molvanta.monitor')).session").get<std::string>();
    run("document.getElementById('signOut').click()");
    waitFor("!document.getElementById('signIn').hidden");
    EXPECT_EQ(monitor("GET", "log", session).status, 403);
}

}  // namespace
}  // namespace molvanta::web::test
