// The integration monitor (its JSON answers and the page in a real
// browser) and the exchange counters, on the embedded demo ERP with the
// Protheus simulator.
#include "chromium.h"
#include "prometheus_text.h"

#include "common/settings.h"
#include "db/embedded/embedded_driver.h"
#include "host/test_road.h"
#include "net/http_client.h"

#include <gtest/gtest.h>
#include <Poco/Base64Encoder.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace molvanta::web::test {
namespace {

using Json = nlohmann::ordered_json;

// Builds a Basic Authorization value from "user:password"; close() flushes the last, padded group,
// without which the final characters would be missing.
std::string basic(const std::string& user, const std::string& password) {
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    encoder << user << ":" << password;
    encoder.close();
    return "Basic " + text.str();
}

class MonitorRoad : public ::testing::Test {
protected:
    // The road starts before any test body runs, once every member below has been built.
    MonitorRoad() { road.start(); }

    std::string base() const { return road.url(""); }

    // Sends a staged product (operation I, U or D) to the simulator, which answers `status`.
    void produto(const std::string& id, int status, const std::string& body = {}, const std::string& operacao = "I") {
        sandbox::ScriptedAnswer answer;
        answer.status = status;
        answer.body = body;
        // The answer is set for SS_MATA010 on every path ("*"), so it holds for each operation
        // until replaced.
        protheus.setAnswer("SS_MATA010", "*", answer);
        // The REST call must answer 200 whatever status the simulator gave; the outcome shows in
        // the integration log instead.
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
        // EXPECT rather than ASSERT, so a non-200 answer is reported and the body is still parsed.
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
        // The session from the answer, or an empty string when it has none.
        return Json::parse(reply.body).value("session", "");
    }

    Exposition metrics() { return Exposition(http.request("GET", base() + "/metrics").body); }

    // /metrics reads the pending exchanges through a login of its own.
    void metricsLogin() {
        erp.execute("CREATE USER MONITORING IDENTIFIED BY watch");
        const auto file = erp.folder() / "metrics.password";
        std::ofstream(file) << "watch\n";
        // Readable and writable by the owner only, as the scrape requires
        // (PendingGaugesNeedTheirOwnLogin widens it to see it refused); a cache of 0 seconds lets
        // every scrape see that moment's counts.
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        writeIniValue(erp.configFile(), "Operations", "MetricsUser", "MONITORING");
        writeIniValue(erp.configFile(), "Operations", "MetricsPasswordFile", file.string());
        writeIniValue(erp.configFile(), "Operations", "MetricsCacheSeconds", "0");
    }

    // Products 1001 (I), 1002 (I) and 1003 (U) sent while Protheus refuses: three pending exchanges.
    void threeRefusedProducts() {
        // 503 answers leave all three exchanges pending.
        produto("1001", 503);
        produto("1002", 503);
        produto("1003", 503, {}, "U");
        // Requests are cleared so received() starts empty, and later sends are accepted with 201.
        protheus.clearRequests();
        sandbox::ScriptedAnswer accepted;
        accepted.status = 201;
        protheus.setAnswer("SS_MATA010", "*", accepted);
    }

    std::vector<std::string> staged() {
        std::vector<std::string> keys;
        for (const auto& row : erp.query("SELECT ID_DOCUMENTO FROM PROTHEUS.PRODUTO ORDER BY ID_DOCUMENTO").rows)
            keys.push_back(std::get<std::string>(row[0]));
        return keys;
    }

    // What Protheus received: verb and document key, in order.
    std::vector<std::string> received() {
        std::vector<std::string> result;
        for (const auto& request : protheus.requests())
            result.push_back(request.method + " " + Json::parse(request.body).value("idDocumento", "?"));
        return result;
    }

    // The log id of the pending exchange of a product.
    std::int64_t pendingId(const std::string& key) {
        const auto rows = erp.query("SELECT id_integracao_log FROM vorteq_mat.integracao_log WHERE chave = :CHAVE AND "
                                    "resolve_integracao = 1", {{"CHAVE", key}}).rows;
        // -1 unless exactly one pending row holds the key, so a key with two pending rows also
        // gives -1.
        return rows.size() == 1 ? std::get<std::int64_t>(rows[0][0]) : -1;
    }

    net::HttpResponse resend(std::int64_t id, const std::string& session) {
        return monitor("POST", "resend/" + std::to_string(id), session);
    }

    // Rows written by someone else (as the NicePlanet log procedure does), keys from..to.
    void foreignRows(int resource, int from, int to, const std::string& situation) {
        const auto owner = erp.owner();
        // Keys are the ids as text and every row is written with resolve_integracao 0, not
        // pending; foreignRows(2, 1, 150, ...) writes ids 1 to 150 inclusive, through the owner's
        // connection rather than the server's.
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

    // road is declared first, so the references below bind to its parts after it is built.
    host::TestRoad road{{.protheus = true}};
    sandbox::ProtheusSimulator& protheus = road.protheus();
    sandbox::DemoErp& erp = road.erp();
    host::ServerAssembly& container = road.container();
    net::HttpClient http{net::HttpTimeouts{}};
};

using MonitorApi = MonitorRoad;

TEST_F(MonitorApi, SignInOnlyWithAWorkingDatabaseLogin) {
    // A login without the VORTEQ_USER role, refused although its password is right.
    erp.execute("CREATE USER NOROLE IDENTIFIED BY secret");
    // Counted before, so the refused sign-ins can be shown to create no session.
    const auto sessionsBefore = container.DSServer1().sessions().size();
    struct Refused {
        std::string authorization;
        std::string message;
    };
    // A wrong password, no Authorization at all, and a login missing the role: each is 403 with
    // the reason in its error text.
    const Refused refused[] = {
        {basic("MOLVANTA", "wrong"), "ORA-01017"},
        {"", "ORA-01017"},
        {basic("NOROLE", "secret"), "VORTEQ_USER"},
    };
    for (const auto& r : refused) {
        const auto reply = signIn(r.authorization);
        EXPECT_EQ(reply.status, 403) << reply.body;
        EXPECT_NE(Json::parse(reply.body).value("error", "").find(r.message), std::string::npos) << reply.body;
        // No WWW-Authenticate header, so a browser opens no password prompt of its own.
        EXPECT_TRUE(reply.header("WWW-Authenticate").empty());
    }
    EXPECT_EQ(container.DSServer1().sessions().size(), sessionsBefore);

    // The password the database just refused is not tried again for a while.
    const auto held = signIn(basic("MOLVANTA", "wrong"));
    EXPECT_EQ(held.status, 429) << held.body;
    EXPECT_GT(std::stoi(held.header("Retry-After")), 0);
    const auto message = Json::parse(held.body).value("error", "");
    EXPECT_NE(message.find("MOLVANTA"), std::string::npos) << message;
    EXPECT_EQ(message.find("wrong"), std::string::npos) << message;
    EXPECT_EQ(container.DSServer1().sessions().size(), sessionsBefore);

    const auto reply = signIn(sandbox::DemoErp::basicAuthorization());
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto answer = Json::parse(reply.body);
    EXPECT_EQ(answer["user"], "MOLVANTA");
    EXPECT_EQ(answer["database"], "DEMO");
    EXPECT_EQ(answer.contains("password"), false);
    // The password followed by a quote must not appear, so it is in the body as no JSON string.
    EXPECT_EQ(reply.body.find("molvanta\""), std::string::npos);
}

TEST_F(MonitorApi, HeldAccountsAreListedAndAnOperatorReleasesThem) {
    erp.execute("CREATE USER CLERK IDENTIFIED BY right_one");
    erp.execute("GRANT VORTEQ_USER TO CLERK");
    // Four refusals for "clerk" in lower case, then a fifth, different password for "CLERK" is
    // already held: names are matched without regard to case.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(signIn(basic("clerk", "guess" + std::to_string(i))).status, 403);
    EXPECT_EQ(signIn(basic("CLERK", "another")).status, 429);
    const auto session = signIn();
    auto reply = monitor("GET", "holds", session);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto holds = Json::parse(reply.body)["holds"];
    ASSERT_EQ(holds.size(), 1u) << reply.body;
    EXPECT_EQ(holds[0]["kind"], "account");
    // The hold is named database/user in upper case, with the four refusals and the address they
    // came from.
    EXPECT_EQ(holds[0]["name"], "DEMO/CLERK");
    EXPECT_EQ(holds[0]["refusals"], 4);
    EXPECT_EQ(holds[0]["lastAddress"], "127.0.0.1");
    // A release needs POST and a session; once released, a second release finds no hold (404), and
    // an unknown kind is 400.
    EXPECT_EQ(monitor("GET", "release?kind=account&name=DEMO/CLERK", session).status, 405);
    EXPECT_EQ(monitor("POST", "release?kind=account&name=DEMO/CLERK", "").status, 403);
    EXPECT_EQ(monitor("POST", "release?kind=account&name=DEMO/CLERK", session).status, 200);
    EXPECT_EQ(monitor("POST", "release?kind=account&name=DEMO/CLERK", session).status, 404);
    EXPECT_EQ(monitor("POST", "release?kind=user&name=CLERK", session).status, 400);
    EXPECT_EQ(Json::parse(monitor("GET", "holds", session).body)["holds"].size(), 0u);
    EXPECT_EQ(signIn(basic("CLERK", "right_one")).status, 200);
}

TEST_F(MonitorApi, NoReadingWithoutASession) {
    // An absent session and a well-formed made-up one get the same 403 and message.
    for (const std::string session : {"", "0123456789abcdef0123456789abcdef"}) {
        for (const char* call : {"log", "resources", "log/1"}) {
            const auto reply = monitor("GET", call, session);
            EXPECT_EQ(reply.status, 403) << call;
            EXPECT_EQ(Json::parse(reply.body)["error"], "Your monitor session has ended. Sign in again.");
        }
    }
    const auto session = signIn();
    EXPECT_EQ(monitor("GET", "log", session).status, 200);
    // Deleting the session ends it: the same id is refused afterwards.
    EXPECT_EQ(monitor("DELETE", "session", session).status, 200);
    EXPECT_EQ(monitor("GET", "log", session).status, 403);
}

// The page names the language its script loads: the plant's unless the
// browser prefers English; the catalogues come with the page's headers.
TEST_F(MonitorApi, PageLanguageFromAcceptLanguageAndTheCatalogues) {
    // Worked choices: "de-DE, en;q=0.5" gives en as the only listed language offered; "en;q=0, pt"
    // rules English out by its zero weight; "en;q=0.4, pt;q=0.6" goes to the higher weight; with
    // "en;q=x" English does not win even over pt at 0.1; pt-PT, "*" and unlisted languages get
    // pt-BR.
    const std::pair<std::string, std::string> cases[] = {
        {"", "pt-BR"},
        {"pt-BR,pt;q=0.9,en-US;q=0.8,en;q=0.7", "pt-BR"},
        {"en-US,en;q=0.9", "en"},
        {"EN-gb", "en"},
        {"pt-PT", "pt-BR"},
        {"de-DE, en;q=0.5", "en"},
        {"de, fr;q=0.8", "pt-BR"},
        {"*", "pt-BR"},
        {"en;q=0, pt", "pt-BR"},
        {"en;q=0.4, pt;q=0.6", "pt-BR"},
        {"pt;q=0.4, en;q=0.6", "en"},
        {"en;q=x, pt;q=0.1", "pt-BR"},
    };
    for (const auto& [accept, language] : cases) {
        net::Headers headers;
        if (!accept.empty()) headers.emplace_back("Accept-Language", accept);
        const auto reply = http.request("GET", base() + "/monitor", "", headers);
        ASSERT_EQ(reply.status, 200) << accept;
        EXPECT_NE(reply.body.find("<html lang=\"" + language + "\">"), std::string::npos) << accept;
        // Vary: Accept-Language tells caches to keep the two language versions of the page apart.
        EXPECT_EQ(reply.header("Vary"), "Accept-Language");
    }
    for (const auto& [language, heading] : {std::pair{"pt-BR", "Monitor de integração"}, std::pair{"en", "Integration monitor"}}) {
        const auto reply = http.request("GET", base() + "/monitor/i18n/" + language + ".json");
        ASSERT_EQ(reply.status, 200) << language;
        EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
        EXPECT_EQ(Json::parse(reply.body)["page.heading"], heading);
    }
    // An unknown language, a name without .json, an encoded ../ path and an empty name are all
    // 404.
    for (const char* other : {"es.json", "pt-BR", "%2e%2e%2fmonitor.js", ""})
        EXPECT_EQ(http.request("GET", base() + "/monitor/i18n/" + other).status, 404) << other;

    // Errors name a code the page words from its catalogue, with what it needs.
    const auto ended = Json::parse(monitor("GET", "log", "").body);
    // Errors carry a code the page words from its catalogue; noExchange also carries the id its
    // message needs.
    EXPECT_EQ(ended["code"], "sessionEnded");
    const auto session = signIn();
    const auto missing = Json::parse(monitor("GET", "log/424242", session).body);
    EXPECT_EQ(missing["code"], "noExchange");
    EXPECT_EQ(missing["id"], 424242);
}

// A REST session is made for any caller, with or without a working login:
// it has no standing in the monitor, whatever its id.
TEST_F(MonitorApi, ARestSessionHasNoStandingInTheMonitor) {
    threeRefusedProducts();
    erp.execute("CREATE USER HOLDER IDENTIFIED BY right_one");
    erp.execute("GRANT VORTEQ_USER TO HOLDER");
    // Four refusals put HOLDER on hold, giving the monitor a release to refuse.
    for (int i = 0; i < 4; ++i) signIn(basic("HOLDER", "guess" + std::to_string(i)));
    // No login, a wrong password and the working one: a REST session is issued each time and the
    // monitor refuses it each time.
    for (const auto& authorization : {std::string(), basic("MOLVANTA", "nope"), sandbox::DemoErp::basicAuthorization()}) {
        net::Headers headers;
        if (!authorization.empty()) headers.emplace_back("Authorization", authorization);
        const auto call = http.request("GET", base() + "/api/rest/TServicosIndustrial/Nada", "", headers);
        const auto pragma = call.header("Pragma");
        ASSERT_TRUE(pragma.starts_with("dssession=")) << call.status << " " << call.body;
        // The id lies between the 10 characters of "dssession=" and the first comma, so
        // "dssession=abc,x" gives "abc"; with no comma, find gives npos and substr takes the rest.
        const auto session = pragma.substr(10, pragma.find(',') - 10);
        for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
                 {"GET", "holds"}, {"GET", "log"}, {"GET", "session"},
                 {"POST", "release?kind=account&name=DEMO/HOLDER"},
                 {"POST", "resend/" + std::to_string(pendingId("1002"))}}) {
            const auto reply = monitor(method, path, session);
            EXPECT_EQ(reply.status, 403) << path << ": " << reply.body;
            EXPECT_EQ(Json::parse(reply.body)["error"], "Your monitor session has ended. Sign in again.");
        }
    }
    EXPECT_EQ(signIn(basic("HOLDER", "another")).status, 429);  // the hold stands
    // None of the resend tries reached the simulator.
    EXPECT_TRUE(received().empty());
}

// Seeing needs the sign-in; acting needs the operator role as well, read
// from the login's session roles when it signs in.
TEST_F(MonitorApi, OnlyALoginWithTheOperatorRoleActs) {
    threeRefusedProducts();
    erp.execute("CREATE USER VIEWER IDENTIFIED BY right_one");
    erp.execute("GRANT VORTEQ_USER TO VIEWER");
    erp.execute("CREATE USER GUESSED IDENTIFIED BY right_two");
    // Four refusals put GUESSED on hold, a release for the viewer to try.
    for (int i = 0; i < 4; ++i) signIn(basic("GUESSED", "guess" + std::to_string(i)));

    auto reply = signIn(basic("VIEWER", "right_one"));
    ASSERT_EQ(reply.status, 200) << reply.body;
    auto answer = Json::parse(reply.body);
    // A viewer's sign-in says it may not act and names the role that would let it.
    EXPECT_EQ(answer["mayAct"], false);
    EXPECT_EQ(answer["operatorRole"], "MOLVANTA_OPERADOR");
    const std::string clerk = answer["session"];
    EXPECT_EQ(monitorJson("session", clerk)["mayAct"], false);
    EXPECT_EQ(monitorJson("log", clerk)["rows"].size(), 3u);
    EXPECT_EQ(monitorJson("holds", clerk)["holds"].size(), 1u);
    // stdout is captured to read the server's access log lines for the refused actions.
    testing::internal::CaptureStdout();
    const std::string actions[] = {"release?kind=account&name=DEMO/GUESSED", "resend/" + std::to_string(pendingId("1002"))};
    for (const auto& path : actions) {
        reply = monitor("POST", path, clerk);
        EXPECT_EQ(reply.status, 403) << path;
        const auto refusal = Json::parse(reply.body);
        EXPECT_NE(refusal.value("error", "").find("MOLVANTA_OPERADOR"), std::string::npos) << reply.body;
        EXPECT_EQ(refusal["role"], "MOLVANTA_OPERADOR");
    }
    const auto log = testing::internal::GetCapturedStdout();
    // The access log records the path without its query, the 403 and the signed-in user.
    EXPECT_NE(log.find("POST /monitor/api/release 403 "), std::string::npos) << log;
    EXPECT_NE(log.find(" user=VIEWER"), std::string::npos) << log;
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(monitorJson("holds", clerk)["holds"].size(), 1u);
    EXPECT_EQ(monitorJson("session", clerk)["mayAct"], false);  // a refused action does not end the session

    // The demo ERP's login holds the role.
    const auto operatorSession = signIn();
    EXPECT_EQ(monitorJson("session", operatorSession)["mayAct"], true);
    EXPECT_EQ(monitor("POST", "release?kind=account&name=DEMO/GUESSED", operatorSession).status, 200);

    // Another role named in config.ini: what counts is read at the next sign-in.
    erp.execute("CREATE ROLE PLANT_OPERATORS");
    erp.execute("GRANT PLANT_OPERATORS TO VIEWER");
    // The configured name is lower case while the role was created upper case; the test expects
    // them to match.
    writeIniValue(erp.configFile(), "Monitor", "OperatorRole", "plant_operators");
    // The viewer's existing session keeps mayAct false; only a new sign-in reads the new role.
    EXPECT_EQ(monitorJson("session", clerk)["mayAct"], false);
    reply = signIn(basic("VIEWER", "right_one"));
    EXPECT_EQ(Json::parse(reply.body)["mayAct"], true) << reply.body;
    reply = signIn(sandbox::DemoErp::basicAuthorization());
    // The demo login lacks the new role, so its fresh session may not act and its resend is
    // refused naming the role in upper case.
    EXPECT_EQ(Json::parse(reply.body)["mayAct"], false) << reply.body;
    reply = monitor("POST", "resend/" + std::to_string(pendingId("1002")),
                    Json::parse(reply.body)["session"].get<std::string>());
    EXPECT_EQ(reply.status, 403);
    EXPECT_NE(reply.body.find("PLANT_OPERATORS"), std::string::npos) << reply.body;
}

// The page and its files carry the monitor's headers by every path the
// static route would take to them; the API's answers hold no markup.
TEST_F(MonitorApi, ThePageAndItsFilesAlwaysComeWithTheMonitorsHeaders) {
    // A trailing slash, the index file, dot segments, a doubled slash and a percent-encoded letter
    // all reach the page or its files, and each answer must carry the same headers.
    for (const std::string path : {"/monitor", "/monitor/", "/monitor/index.html", "/monitor/monitor.js",
                                   "/monitor/monitor.css", "/./monitor//index.html", "/monitor/%69ndex.html",
                                   "/monitor/./monitor.js"}) {
        const auto reply = http.request("GET", base() + path);
        EXPECT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.header("X-Frame-Options"), "DENY") << path;
        EXPECT_NE(reply.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos) << path;
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << path;
        EXPECT_EQ(reply.header("Referrer-Policy"), "no-referrer") << path;
    }
    EXPECT_EQ(http.request("GET", base() + "/monitor/missing.js").status, 404);
    // A missing file is 404 yet still carries the frame header.
    EXPECT_NE(http.request("GET", base() + "/monitor/missing.js").header("X-Frame-Options"), "");

    // A user name the database refused comes back in the guard's message, as text.
    EXPECT_EQ(signIn(basic("\"<svg onload=alert(1)>\"", "x")).status, 403);
    // The first try was refused by the database; this second one with the same password is held
    // with 429 and puts the user name in the message.
    const auto held = signIn(basic("\"<svg onload=alert(1)>\"", "x"));
    EXPECT_EQ(held.status, 429);
    EXPECT_EQ(held.body.find('<'), std::string::npos) << held.body;
    EXPECT_NE(held.body.find("\\u003csvg onload=alert(1)\\u003e"), std::string::npos) << held.body;
    EXPECT_NE(Json::parse(held.body)["error"].get<std::string>().find("<svg onload=alert(1)>"), std::string::npos);
}

TEST_F(MonitorApi, RecentExchangesFiltersAndTexts) {
    // 1001 is accepted with 201; 1002 is refused with 500 and a body the log keeps.
    produto("1001", 201);
    produto("1002", 500, R"({"erro":"bloqueado","valor":10.50})");
    // A row from another writer under resource 2, the highest id of the three.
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
    // Worked filters: resource=101 returns both product rows newest first; key matches whole keys,
    // so key=100 finds nothing; situation matches text inside the situation without regard to
    // case; %25 is an encoded '%' and matches nothing, so it is no wildcard; before=<id of 1002>
    // keeps smaller ids only; conditions combine.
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
    // resource must be a number and before plain digits, so "1e3" is refused.
    EXPECT_EQ(monitor("GET", "log?resource=Produto", session).status, 400);
    EXPECT_EQ(monitor("GET", "log?before=1e3", session).status, 400);

    const auto texts = monitorJson("log/" + pending["id"].dump(), session);
    EXPECT_NE(texts["sent"].get<std::string>().find(R"("idDocumento":"1002")"), std::string::npos) << texts;
    EXPECT_NE(texts["returned"].get<std::string>().find(R"("erro":"bloqueado")"), std::string::npos) << texts;
    // For this refused exchange the logged message equals the returned text.
    EXPECT_EQ(texts["message"], texts["returned"]);
    EXPECT_EQ(monitor("GET", "log/424242", session).status, 404);
    // A non-numeric id is 404 like a missing one, not 400.
    EXPECT_EQ(monitor("GET", "log/abc", session).status, 404);
    EXPECT_EQ(monitor("GET", "nothing", session).status, 404);

    Json produtoResource, grupoResource;
    const auto resources = monitorJson("resources", session);
    for (const auto& resource : resources["resources"]) {
        if (resource["resource"] == "Produto") produtoResource = resource;
        if (resource["resource"] == "Grupo") grupoResource = resource;
    }
    // One pending exchange for the refused product, none for Grupo.
    EXPECT_EQ(produtoResource["pending"], 1);
    EXPECT_EQ(produtoResource["service"], "PROTHEUS");
    EXPECT_EQ(grupoResource["pending"], 0);
}

TEST_F(MonitorApi, PagesOfAHundred) {
    foreignRows(2, 1, 150, "Executada");
    const auto session = signIn();
    const auto first = monitorJson("log", session);
    // A page holds 100 rows, newest first: ids 150 down to 51, with more set.
    ASSERT_EQ(first["rows"].size(), 100u);
    EXPECT_EQ(first["more"], true);
    EXPECT_EQ(first["rows"][0]["id"], 150);
    // before=51 gives the remaining ids, 50 down to 1, and more is false.
    const auto second = monitorJson("log?before=" + first["rows"][99]["id"].dump(), session);
    ASSERT_EQ(second["rows"].size(), 50u);
    EXPECT_EQ(second["more"], false);
    EXPECT_EQ(second["rows"][0]["id"], 50);
}

// Made-up user names from one address, eight calls at a time, over the wire:
// no more logons reach the database than the address's hourly share.
TEST_F(MonitorRoad, MadeUpNamesInParallelReachTheDatabaseAtMostTheAddressShare) {
    // 240 calls shared among 8 threads, each call a different made-up user name.
    constexpr int parallel = 8, calls = 240;
    std::atomic<int> next{0}, held{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < parallel; ++t) {
        callers.emplace_back([&] {
            net::HttpClient client{net::HttpTimeouts{}};
            // next++ is atomic, so each index goes to exactly one thread; a thread stops at its
            // first index of 240 or more.
            for (int i = next++; i < calls; i = next++) {
                const auto reply = client.request("GET", base() + "/api/rest/TServicosIndustrial/Produto/1/I", "",
                                                  {{"Authorization", basic("MADE_UP" + std::to_string(i), "guess")}});
                if (reply.status == 429) ++held;
            }
        });
    }
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(metrics().value("molvanta_signin_failures_total"), 20);
    // held counts the 429 answers: 240 - 20 = 220, so every call beyond the 20 counted failures
    // was held.
    EXPECT_EQ(held, calls - 20);
}

TEST_F(MonitorRoad, ProtheusExchangesCountedByOutcome) {
    // Counters are compared before and after, so earlier exchanges do not matter.
    const auto before = metrics();
    produto("1001", 201);
    produto("1002", 503);
    produto("1003", 450, {}, "U");
    produto("1004", 404, {}, "D");
    const auto after = metrics();
    // The change in one outcome's exchange counter for the outside service.
    auto moved = [&](const char* outcome) {
        const Labels labels{{"service", "PROTHEUS"}, {"outcome", outcome}};
        return after.value("molvanta_outside_exchanges_total", labels) -
               before.value("molvanta_outside_exchanges_total", labels);
    };
    EXPECT_EQ(moved("concluded"), 1);
    EXPECT_EQ(moved("pending"), 2);
    EXPECT_EQ(moved("unknown"), 1);
    // The REST method answered 200 all four times, whatever the simulator returned.
    const Labels produto200{{"class", "TServicosIndustrial"}, {"method", "Produto"}, {"status", "200"}};
    EXPECT_EQ(after.value("molvanta_rest_calls_total", produto200) - before.value("molvanta_rest_calls_total", produto200),
              4);
}

TEST_F(MonitorApi, SendAgainRunsTheErpCallOnTheOperatorsSession) {
    threeRefusedProducts();
    const auto session = signIn();
    // The id of 1002's refused exchange, read before the resend resolves it.
    const auto id = pendingId("1002");

    testing::internal::CaptureStdout();
    const auto reply = resend(id, session);
    const auto log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto answer = Json::parse(reply.body);
    // The answer names the call it ran: class, method, key and operation.
    EXPECT_EQ(answer["call"], "TServicosIndustrial/Produto/1002/I");
    EXPECT_EQ(answer["outcome"], "concluded");
    EXPECT_EQ(answer["exchange"]["situation"], "Integração Concluida");
    EXPECT_EQ(received(), std::vector<std::string>{"POST 1002"});
    // 1002 left the staging table once sent.
    EXPECT_EQ(staged(), (std::vector<std::string>{"1001", "1003", "1004"}));
    // Resolved by the new exchange as after a call from the ERP.
    const auto old = erp.query("SELECT resolve_integracao, id_resolve_integracao FROM vorteq_mat.integracao_log "
                               "WHERE id_integracao_log = :ID", {{"ID", id}}).rows;
    EXPECT_EQ(std::get<std::int64_t>(old.at(0)[0]), 0);
    // The old row is no longer pending and points at the new exchange's id.
    EXPECT_EQ(std::get<std::int64_t>(old.at(0)[1]), answer["exchange"]["id"].get<std::int64_t>());
    // The action in the access log with the operator's name, nothing of the credentials.
    EXPECT_NE(log.find("POST /monitor/api/resend/" + std::to_string(id) + " 200 "), std::string::npos) << log;
    EXPECT_NE(log.find(" user=MOLVANTA"), std::string::npos) << log;
    // The session id never appears in the access log.
    EXPECT_EQ(log.find(session), std::string::npos) << log;

    // Counted as a call of the method, as one from the ERP is.
    const Labels produto200{{"class", "TServicosIndustrial"}, {"method", "Produto"}, {"status", "200"}};
    const auto before = metrics().value("molvanta_rest_calls_total", produto200);
    // 1003 was staged with U, so its resend goes out as PUT, and it adds one to the REST counter.
    ASSERT_EQ(resend(pendingId("1003"), session).status, 200);
    EXPECT_EQ(metrics().value("molvanta_rest_calls_total", produto200) - before, 1);
    EXPECT_EQ(received(), (std::vector<std::string>{"POST 1002", "PUT 1003"}));
}

TEST_F(MonitorApi, SendAgainOnlyWhatAServerMethodSendsAndIsPending) {
    threeRefusedProducts();
    foreignRows(1, 900, 900, "Falha");  // authentication
    // Made pending, so only the kind of exchange can refuse its resend.
    erp.execute("UPDATE vorteq_mat.integracao_log SET resolve_integracao = 1 WHERE id_integracao_log = 900");
    const auto session = signIn();
    const auto pending = pendingId("1001");
    // The first resend of 1001 succeeds; the refusals below follow it.
    ASSERT_EQ(resend(pending, session).status, 200);

    struct Refused {
        std::string call, session;
        int status;
        std::string message;
    };
    // A second resend of 1001 is a conflict, 900 has no server method, an unknown or non-numeric
    // id is 404, and a missing or made-up session is 403.
    const Refused refused[] = {
        {"resend/" + std::to_string(pending), session, 409, "is no longer pending"},
        {"resend/900", session, 409, "No server method sends exchange 900 again"},
        {"resend/424242", session, 404, "No exchange 424242"},
        {"resend/x", session, 404, "No such exchange"},
        {"resend/" + std::to_string(pendingId("1003")), "", 403, "Your monitor session has ended"},
        {"resend/" + std::to_string(pendingId("1003")), "0123456789abcdef0123456789abcdef", 403, "session has ended"},
    };
    for (const auto& r : refused) {
        const auto reply = monitor("POST", r.call, r.session);
        EXPECT_EQ(reply.status, r.status) << r.call << ": " << reply.body;
        EXPECT_NE(Json::parse(reply.body).value("error", "").find(r.message), std::string::npos) << reply.body;
    }
    // The page tells an exchange resolved meanwhile by the answer's outcome, not its words.
    EXPECT_EQ(Json::parse(resend(pending, session).body).value("outcome", ""), "resolved");
    // Reading verbs do not act; a cookie is no session.
    EXPECT_EQ(monitor("GET", "resend/" + std::to_string(pendingId("1003")), session).status, 405);
    const auto withCookie = http.request("POST", base() + "/monitor/api/resend/" + std::to_string(pendingId("1003")), "",
                                         {{"Cookie", "dssession=" + session}});
    EXPECT_EQ(withCookie.status, 403);
    // Of all these tries, only the first resend of 1001 went out.
    EXPECT_EQ(received(), std::vector<std::string>{"POST 1001"});

    // The calls of a resource's pending exchanges: oldest first, each once,
    // and only those a method sends (rows another writer left pending too).
    const auto oldest = pendingId("1003");
    const auto owner = erp.owner();
    // Row 950 is a second, newer pending row for 1003; 951 is a CONSULTA, which the expectations
    // below leave out of the sends.
    owner->execute("INSERT INTO vorteq_mat.integracao_log (id_integracao_log, id_integracao_recurso, identificador, chave, "
                   "resolve_integracao) VALUES (950, 101, 'ALTERAÇÃO', '1003', 1)", {});
    owner->execute("INSERT INTO vorteq_mat.integracao_log (id_integracao_log, id_integracao_recurso, identificador, chave, "
                   "resolve_integracao) VALUES (951, 101, 'CONSULTA', '1005', 1)", {});
    // Two sends: 1002, then 1003 once under its oldest pending id; 1001 is no longer pending.
    const auto sends = monitorJson("sends?resource=101", session)["sends"];
    ASSERT_EQ(sends.size(), 2u) << sends;
    EXPECT_EQ(sends[0]["call"], "TServicosIndustrial/Produto/1002/I");
    EXPECT_EQ(sends[1]["id"], oldest);
    EXPECT_EQ(sends[1]["call"], "TServicosIndustrial/Produto/1003/U");
    // Resource 1 has a pending row (900) but nothing a method sends; a missing resource parameter
    // is 400.
    EXPECT_EQ(monitorJson("sends?resource=1", session)["sends"].size(), 0u);
    EXPECT_EQ(monitor("GET", "sends", session).status, 400);
}

TEST_F(MonitorApi, TwoClicksSendOnce) {
    threeRefusedProducts();
    sandbox::ScriptedAnswer slow;
    slow.status = 201;
    // The answer waits 800 ms, so the second click lands while the first send still waits.
    slow.delay = std::chrono::milliseconds(800);
    protheus.setAnswer("SS_MATA010", "*", slow);
    const auto session = signIn();
    const auto id = pendingId("1002");
    net::HttpResponse first, second;
    std::thread other([&] {
        net::HttpClient client{net::HttpTimeouts{}};
        first = client.request("POST", base() + "/monitor/api/resend/" + std::to_string(id), "",
                               {{"Pragma", "dssession=" + session}});
    });
    // 200 ms later the second resend goes out on the fixture's client while the thread's is in
    // flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    second = resend(id, session);
    other.join();
    // Whichever came first sends; the other is refused.
    EXPECT_EQ(std::multiset<int>({first.status, second.status}), (std::multiset<int>{200, 409}))
        << first.body << "\n" << second.body;
    EXPECT_EQ(received(), std::vector<std::string>{"POST 1002"});
}

TEST_F(MonitorApi, ActivityPerHourByOutcome) {
    threeRefusedProducts();
    const auto session = signIn();
    ASSERT_EQ(resend(pendingId("1002"), session).status, 200);
    foreignRows(2, 900, 901, "Executada");
    foreignRows(2, 902, 902, "Falha");
    const auto owner = erp.owner();
    // A local time in the hour `back` hours ago at minute 30, so the row sits in the middle of its
    // hourly bucket whatever the current minute.
    auto at = [](std::chrono::hours back) {
        const auto moment = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - back);
        std::tm local{};
        localtime_r(&moment, &local);
        return db::DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, 30, 0, 0};
    };
    for (const auto& [id, back] : {std::pair{950, 2}, std::pair{951, 25}}) {
        owner->execute("INSERT INTO vorteq_mat.integracao_log (id_integracao_log, id_integracao_recurso, timestamp_log, "
                       "situacao, resolve_integracao) VALUES (:ID, 101, :TS, 'Integração Concluida', 0)",
                       {{"ID", std::int64_t{id}}, {"TS", at(std::chrono::hours(back))}});
    }

    const auto hours = monitorJson("activity", session)["hours"];
    // 24 hourly buckets, the last being the current hour.
    ASSERT_EQ(hours.size(), 24u);
    const auto now = hours[23];
    // 1001 and 1003 still pending; 1002's refused exchange closed by its send again, then failed.
    EXPECT_EQ(now["pending"], 2) << now;
    EXPECT_EQ(now["concluded"], 3) << now;
    EXPECT_EQ(now["failed"], 2) << now;
    // The row of two hours ago lands two buckets before the last: 23 - 2 = 21.
    EXPECT_EQ(hours[21]["concluded"], 1) << hours[21];
    // Over all buckets: 2 + 3 + 2 in this hour plus 1 two hours back makes 8.
    int total = 0;
    for (const auto& hour : hours) total += hour["concluded"].get<int>() + hour["pending"].get<int>() + hour["failed"].get<int>();
    EXPECT_EQ(total, 8);  // the row of 25 hours ago is not drawn
}

TEST_F(MonitorRoad, PendingGaugesNeedTheirOwnLogin) {
    threeRefusedProducts();
    auto scrape = metrics();
    // Without a login of its own the scrape reports the log as down, typed as a gauge.
    EXPECT_EQ(scrape.value("molvanta_integration_log_up"), 0);
    EXPECT_EQ(scrape.type("molvanta_integration_log_up"), "gauge");

    metricsLogin();
    scrape = metrics();
    EXPECT_EQ(scrape.value("molvanta_integration_log_up"), 1);
    EXPECT_EQ(scrape.value("molvanta_pending_exchanges", {{"resource", "Produto"}}), 3);
    // A resource with nothing pending shows 0, and its oldest age 0 as well.
    EXPECT_EQ(scrape.value("molvanta_pending_exchanges", {{"resource", "Grupo"}}), 0);
    EXPECT_EQ(scrape.value("molvanta_oldest_pending_exchange_age_seconds", {{"resource", "Grupo"}}), 0);
    const auto age = scrape.value("molvanta_oldest_pending_exchange_age_seconds", {{"resource", "Produto"}});
    EXPECT_GE(age, 0);
    // The exchanges were just made, so the oldest is under two minutes old.
    EXPECT_LT(age, 120);
    // Every resource, pending or not.
    const auto resources = erp.query("SELECT nome_recurso FROM vorteq_mat.integracao_recurso").rows;
    // One pending_exchanges sample per row of integracao_recurso.
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(scrape.samples().begin(), scrape.samples().end(), [](const Sample& s) {
                  return s.name == "molvanta_pending_exchanges";
              })),
              resources.size());

    // A password file others may read is refused, and the password is never shown.
    std::filesystem::permissions(erp.folder() / "metrics.password", std::filesystem::perms::others_read,
                                 std::filesystem::perm_options::add);
    testing::internal::CaptureStderr();
    scrape = metrics();
    const auto said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(scrape.value("molvanta_integration_log_up"), 0);
    // The warning names the mode to set and never the password text.
    EXPECT_NE(said.find("chmod 600"), std::string::npos) << said;
    EXPECT_EQ(said.find("watch\n"), std::string::npos) << said;
}

// Runs the page as an operator would: sign in, read, filter, open a row.
class MonitorPage : public MonitorRoad {
protected:
    // Each test gets a fresh browser; without one installed the test is skipped instead of
    // failing.
    void SetUp() override {
        const auto executable = Chromium::installed();
        if (!executable) GTEST_SKIP() << "Chromium is not installed (/usr/bin/chromium): scripts/install-deps.sh installs it";
        browser = std::make_unique<Chromium>(*executable);
    }

    static constexpr const char* english = "en-US,en;q=0.9";

    // The page as a browser that prefers these languages opens it.
    void openMonitor(const std::string& acceptLanguage) { tab = browser->openTab(base() + "/monitor", acceptLanguage); }

    Json run(const std::string& script) { return browser->evaluate(tab, script); }
    void waitFor(const std::string& condition) { browser->waitFor(tab, condition); }

    // The visible cells of the exchange rows.
    std::vector<std::vector<std::string>> rows() {
        std::vector<std::vector<std::string>> result;
        // The first six cells of each exchange row, leaving out the seventh, unnamed column.
        for (const auto& row :
             run("Array.from(document.querySelectorAll('#rows tr.exchange'))"
                 ".map(function (r) { return Array.from(r.cells).slice(0, 6).map(function (c) { return c.textContent; }); })")) {
            result.push_back(row.get<std::vector<std::string>>());
        }
        return result;
    }

    // Signed in, the one "send all" of the pending list clicked, its
    // confirmation open.
    void openSendAllConfirmation() {
        openMonitor(english);
        waitFor("document.readyState === 'complete' && !document.getElementById('signIn').hidden");
        signInAs("MOLVANTA", "molvanta");
        // Exactly one send-all button, as only one resource has pending exchanges.
        waitFor("document.querySelectorAll('#pendingList button.send-all').length === 1");
        run("document.querySelector('#pendingList button.send-all').click(); true");
        waitFor("document.getElementById('confirm').open");
    }

    void signInAs(const std::string& user, const std::string& password) {
        // Json(...).dump() turns each value into a quoted, escaped script string; requestSubmit
        // runs the form's own submit handling, and the trailing true gives the evaluation a value.
        run("document.getElementById('user').value = " + Json(user).dump() +
            "; document.getElementById('password').value = " + Json(password).dump() +
            "; document.getElementById('signIn').requestSubmit(); true");
    }

    void phoneWidth() {
        // 390 by 844 as a mobile device; the wait ends once the table header is hidden, the sign
        // of the narrow layout.
        browser->command("Emulation.setDeviceMetricsOverride",
                         {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", true}}, tab);
        waitFor("getComputedStyle(document.querySelector('#log thead')).display === 'none'");
    }

    void desktopWidth() {
        browser->command("Emulation.setDeviceMetricsOverride",
                         {{"width", 1100}, {"height", 760}, {"deviceScaleFactor", 1}, {"mobile", false}}, tab);
        // Waits for the table header to show again, the wide layout.
        waitFor("getComputedStyle(document.querySelector('#log thead')).display !== 'none'");
    }

    // Screenshots for a person to look at, when MOLVANTA_SCREENSHOTS names a folder.
    void screenshot(const std::string& name) {
        const char* folder = std::getenv("MOLVANTA_SCREENSHOTS");
        if (!folder) return;
        // The picture comes back as base64 text and is decoded before it is written.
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
        // Characters outside the alphabet, '=' padding and line breaks included, are skipped;
        // fewer than 8 bits left at the end are dropped.
        if (value == std::string::npos) continue;
        // Each character adds 6 bits; once 8 or more are buffered the top 8 come out as a byte.
        // For "TWFu": T and W give 12 bits and emit 'M', F brings 10 and emits 'a', u brings 8 and
        // emits 'n'.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // buffer is never cleared: old high bits shift out of the unsigned value and only the
            // 8 bits above `bits` are read.
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return bytes;
}

TEST_F(MonitorPage, SignInReadFilterAndOpenTheJson) {
    produto("1001", 201);
    produto("1002", 500, R"({"erro":"bloqueado","valor":10.50})");
    foreignRows(2, 900, 900, "Executada");

    openMonitor(english);
    // The page stays at /monitor and shows its sign-in form once loaded.
    waitFor("location.pathname === '/monitor' && document.readyState === 'complete' && "
            "!document.getElementById('signIn').hidden");
    signInAs("MOLVANTA", "wrong");
    // A wrong password shows the database's refusal code in the form.
    waitFor("document.getElementById('signInError').textContent.indexOf('ORA-01017') >= 0");

    signInAs("MOLVANTA", "molvanta");
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 3");
    screenshot("monitor-desktop");
    EXPECT_EQ(run("document.getElementById('who').textContent"), "MOLVANTA @ DEMO");
    // The password field is emptied after a successful sign-in.
    EXPECT_EQ(run("document.getElementById('password').value"), "");
    const auto shown = rows();
    // The time cell is compared with itself, so only the other five are pinned.
    EXPECT_EQ(shown[1], (std::vector<std::string>{shown[1][0], "Produto", "INCLUSÃO", "1002",
                                                  "Integração Pendente (Servidor)", "Yes"}));
    EXPECT_EQ(shown[2], (std::vector<std::string>{shown[2][0], "Produto", "INCLUSÃO", "1001",
                                                  "Integração Concluida", "No"}));
    EXPECT_EQ(shown[0][1], "pecuarista_novo");
    waitFor("document.getElementById('pendingList').textContent.indexOf('Produto (PROTHEUS): 1 pending') >= 0");
    // Every file the page loaded came from the server's own origin.
    EXPECT_EQ(run("performance.getEntriesByType('resource').every(function (e) {"
                  " return e.name.indexOf(location.origin + '/') === 0; })"),
              true);

    run("document.getElementById('pendingOnly').click()");
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 1");
    EXPECT_EQ(rows()[0][3], "1002");

    run("document.querySelector('#rows tr.exchange .show-json').click()");
    // Two blocks open: the text sent and the text returned, each shown indented by two spaces.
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

    // The session the page keeps in sessionStorage; after sign out the server refuses it.
    const auto session = run("JSON.parse(sessionStorage.getItem('molvanta.monitor')).session").get<std::string>();
    run("document.getElementById('signOut').click()");
    waitFor("!document.getElementById('signIn').hidden");
    EXPECT_EQ(monitor("GET", "log", session).status, 403);
}

// A REST answer that repeats what a caller sent, opened in the browser,
// shows text: no element is made of it, nothing runs.
TEST_F(MonitorPage, ARestAnswerOpenedInTheBrowserIsText) {
    // Percent-encoded markup in the class name, the method name and a parameter of three REST
    // calls.
    for (const std::string path : {"/api/rest/TServicosIndustrial/%3Csvg%20onload%3Dalert(21)%3E",
                                   "/api/rest/%3Cimg%20src%3Dx%20onerror%3Dalert(22)%3E/Abate",
                                   "/api/rest/TServicosIndustrial/Abate/%3Cimg%20src%3Dx%20onerror%3Dalert(23)%3E/I"}) {
        tab = browser->openTab(base() + path);
        // The sandbox stops the page's timers, so waitFor's polling cannot run there: ask from here.
        const auto loaded = "location.href === " + Json(base() + path).dump() + " && document.readyState === 'complete'";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        for (;;) {
            try {
                // An evaluation may throw while the blank tab gives way to the answer; it is
                // simply asked again.
                if (run(loaded) == true) break;
            } catch (const std::exception&) {
                // the blank page gave way to the answer while it was asked
            }
            // ASSERT inside the loop ends the test once the 15 seconds have passed.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << path << " did not load";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The body holds no element at all, only text.
        EXPECT_EQ(run("document.querySelectorAll('body *').length"), 0) << path;
        EXPECT_NE(run("document.body.textContent").get<std::string>().find("\\u003c"), std::string::npos) << path;
    }
}

// A login without the operator role sees every list and no action.
TEST_F(MonitorPage, WithoutTheOperatorRoleThePageOffersNoAction) {
    threeRefusedProducts();
    erp.execute("CREATE USER VIEWER IDENTIFIED BY right_one");
    erp.execute("GRANT VORTEQ_USER TO VIEWER");
    erp.execute("CREATE USER GUESSER IDENTIFIED BY right_two");
    // Four refusals put GUESSER on hold, so the hold list has a row whose release the viewer must
    // not be offered.
    for (int i = 0; i < 4; ++i) signIn(basic("GUESSER", "guess" + std::to_string(i)));

    tab = browser->openTab(base() + "/monitor");
    waitFor("document.readyState === 'complete' && !document.getElementById('signIn').hidden");
    signInAs("VIEWER", "right_one");
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 3 && "
            "document.querySelectorAll('#holdList tr').length === 1 && "
            "document.getElementById('pendingList').textContent.indexOf('3 pending') >= 0");
    const auto actions = "document.querySelectorAll('button.send-again, button.send-all, #holdList button').length";
    EXPECT_EQ(run(actions), 0);
    // Reloaded, it asks the server again.
    run("location.reload(); true");
    waitFor("document.readyState === 'complete' && document.querySelectorAll('#rows tr.exchange').length === 3 && "
            "document.querySelectorAll('#holdList tr').length === 1");
    EXPECT_EQ(run(actions), 0);

    // The demo login holds the role: the same page offers the actions.
    run("document.getElementById('signOut').click(); true");
    waitFor("!document.getElementById('signIn').hidden");
    signInAs("MOLVANTA", "molvanta");
    // The demo login sees three send-again buttons and one release.
    waitFor("document.querySelectorAll('#rows button.send-again').length === 3 && "
            "document.querySelectorAll('#holdList button').length === 1");
}

// After an outage: send one pending row again, then all the rest of its
// resource, and read the chart and the gauges as an operator would.
TEST_F(MonitorPage, SendAgainOneThenAllAfterAnOutage) {
    // The metrics login comes first so the gauges can be read before and after.
    metricsLogin();
    threeRefusedProducts();
    const Labels produto{{"resource", "Produto"}};
    auto before = metrics();
    EXPECT_EQ(before.value("molvanta_pending_exchanges", produto), 3);
    EXPECT_GE(before.value("molvanta_oldest_pending_exchange_age_seconds", produto), 0);

    openMonitor(english);
    waitFor("document.readyState === 'complete' && !document.getElementById('signIn').hidden");
    // Collects each content security policy violation from here on; the list must be empty at the
    // end.
    run("window.violations = []; document.addEventListener('securitypolicyviolation', function (e) {"
        " violations.push(e.violatedDirective); }); true");
    signInAs("MOLVANTA", "molvanta");
    waitFor("document.querySelectorAll('#rows button.send-again').length === 3 && "
            "document.querySelectorAll('#chart g.hour').length === 24");
    // The chart: this hour's bar holds the three pending exchanges, its title says so.
    const auto bars = "document.querySelectorAll('#chart g.hour')[23]";
    // The text after " - " in the current hour's title gives its counts.
    EXPECT_EQ(run(std::string(bars) + ".querySelector('title').textContent.split(' - ')[1]"),
              "0 concluded, 3 pending, 0 failed");
    EXPECT_EQ(run(std::string(bars) + ".querySelector('rect.pending').getAttribute('data-count')"), "3");
    // Only one bar carries a count: this hour's pending bar.
    EXPECT_EQ(run("document.querySelectorAll('#chart rect[data-count]').length"), 1);
    screenshot("monitor-pending");

    // One row: the button asks first; cancelling sends nothing.
    const auto row1002 = "Array.from(document.querySelectorAll('#rows tr.exchange')).find(function (r) {"
                         " return r.cells[3].textContent === '1002'; })";
    run(std::string(row1002) + ".querySelector('button.send-again').click(); true");
    waitFor("document.getElementById('confirm').open");
    EXPECT_NE(run("document.getElementById('confirmText').textContent").get<std::string>().find(
                  "TServicosIndustrial/Produto/1002/I"),
              std::string::npos);
    run("document.getElementById('confirmCancel').click(); true");
    // Cancelling sends nothing: the requests cleared by threeRefusedProducts stay empty.
    EXPECT_TRUE(protheus.requests().empty());
    run(std::string(row1002) + ".querySelector('button.send-again').click(); true");
    waitFor("document.getElementById('confirm').open");
    run("document.getElementById('confirmSend').click(); true");
    waitFor("document.getElementById('sendSummary').textContent.indexOf('Produto/1002/I: concluded') >= 0");
    // The send adds a fourth row, its new exchange, and leaves two send buttons.
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 4 && "
            "document.querySelectorAll('#rows button.send-again').length === 2");
    // The new exchange is the newest row: concluded and not pending.
    EXPECT_EQ(rows()[0], (std::vector<std::string>{rows()[0][0], "Produto", "INCLUSÃO", "1002", "Integração Concluida",
                                                   "No"}));
    EXPECT_EQ(received(), std::vector<std::string>{"POST 1002"});
    EXPECT_EQ(staged(), (std::vector<std::string>{"1001", "1003", "1004"}));
    // The gauge falls from 3 to 2 at once, the metrics cache being 0 seconds.
    EXPECT_EQ(metrics().value("molvanta_pending_exchanges", produto), 2);

    // All the rest of the resource, oldest first, with progress and a summary.
    waitFor("document.querySelector('#pendingList button.send-all').textContent === 'Send again all (2)'");
    run("document.querySelector('#pendingList button.send-all').click(); true");
    waitFor("document.getElementById('confirm').open");
    EXPECT_NE(run("document.getElementById('confirmText').textContent").get<std::string>().find("the 2 pending keys"),
              std::string::npos);
    run("document.getElementById('confirmSend').click(); true");
    // The two keys left go out oldest first, 1001 before 1003.
    waitFor("document.getElementById('sendSummary').textContent === "
            "'Produto: Sent 2 of 2: 2 concluded, 0 still pending, 0 failed.'");
    // The list and the pending counts reload separately: wait for both.
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 6 && "
            "document.getElementById('pendingList').textContent === 'No pending exchanges.'");
    // Nothing pending, so no send button remains.
    EXPECT_EQ(run("document.querySelectorAll('button.send-again, button.send-all').length"), 0);
    EXPECT_EQ(run("document.getElementById('pendingList').textContent"), "No pending exchanges.");
    EXPECT_EQ(received(), (std::vector<std::string>{"POST 1002", "POST 1001", "PUT 1003"}));
    EXPECT_EQ(staged(), std::vector<std::string>{"1004"});

    waitFor(std::string(bars) + ".querySelector('title').textContent.split(' - ')[1] === "
            "'3 concluded, 0 pending, 3 failed'");
    EXPECT_EQ(run(std::string(bars) + ".querySelector('rect.concluded').getAttribute('data-count')"), "3");
    EXPECT_EQ(run(std::string(bars) + ".querySelector('rect.failed').getAttribute('data-count')"), "3");
    EXPECT_EQ(run("window.violations"), Json::array());
    screenshot("monitor-sent");

    const auto after = metrics();
    EXPECT_EQ(after.value("molvanta_pending_exchanges", produto), 0);
    // With nothing pending the oldest age reads 0.
    EXPECT_EQ(after.value("molvanta_oldest_pending_exchange_age_seconds", produto), 0);

    // A phone: the chart fits the screen and its text stays readable.
    browser->command("Emulation.setDeviceMetricsOverride",
                     {{"width", 390}, {"height", 844}, {"deviceScaleFactor", 1}, {"mobile", true}}, tab);
    // At phone width the chart fits the screen and every label is at least 10 pixels tall.
    waitFor("document.querySelector('#chart svg').getBoundingClientRect().width <= window.innerWidth && "
            "Array.from(document.querySelectorAll('#chart text')).every(function (t) {"
            " return t.getBoundingClientRect().height >= 10; })");
    EXPECT_EQ(run("document.documentElement.scrollWidth <= window.innerWidth"), true);
    EXPECT_GT(run("document.querySelector('#chart svg').getBoundingClientRect().height").get<double>(), 120);
    screenshot("monitor-sent-phone");
}

// An exchange resolved after the page read the list is counted apart.
TEST_F(MonitorPage, SendAgainAllCountsWhatWasResolvedMeanwhile) {
    threeRefusedProducts();
    openSendAllConfirmation();
    // 1002's row is resolved in the database after the page read the list, while the confirmation
    // is open.
    erp.execute("UPDATE vorteq_mat.integracao_log SET resolve_integracao = 0 WHERE id_integracao_log = " +
                std::to_string(pendingId("1002")));
    run("document.getElementById('confirmSend').click(); true");
    // 3 of 3 counted: two sent and concluded, one reported as already resolved.
    waitFor("document.getElementById('sendSummary').textContent === "
            "'Produto: Sent 3 of 3: 2 concluded, 0 still pending, 0 failed, 1 already resolved.'");
    // Only the two still pending reached the simulator.
    EXPECT_EQ(protheus.requests().size(), 2u);
}

// Stop ends a send of all after the send in progress.
TEST_F(MonitorPage, SendAgainAllCanBeStopped) {
    threeRefusedProducts();
    sandbox::ScriptedAnswer slow;
    slow.status = 201;
    // Each send waits 1.5 seconds, time enough to press stop during the first.
    slow.delay = std::chrono::milliseconds(1500);
    protheus.setAnswer("SS_MATA010", "*", slow);
    openSendAllConfirmation();
    run("document.getElementById('confirmSend').click(); true");
    waitFor("document.getElementById('sendProgress').textContent.indexOf('Sending 1 of 3') === 0");
    // While it runs, every send button is disabled.
    EXPECT_EQ(run("Array.from(document.querySelectorAll('button.send-again, button.send-all'))"
                  ".every(function (b) { return b.disabled; })"),
              true);
    run("document.getElementById('stopSending').click(); true");
    // Stop lets the send in progress finish and starts no other.
    waitFor("document.getElementById('sendSummary').textContent === "
            "'Produto: Stopped after 1 of 3: 1 concluded, 0 still pending, 0 failed.'");
    // Only the oldest key, 1001, was sent.
    EXPECT_EQ(received(), std::vector<std::string>{"POST 1001"});
    waitFor("document.querySelectorAll('#rows button.send-again').length === 2");
}

// The plant reads the page in Portuguese; a browser that prefers English, or
// the operator's choice on the page, gets English.
TEST_F(MonitorPage, PortugueseByDefaultEnglishByChoice) {
    produto("1001", 201);
    produto("1002", 500, R"({"erro":"bloqueado"})");
    // 1234 rows under resource 2, ids 100001 to 101234, made pending just after: enough to fill a
    // page and to need a thousands separator.
    foreignRows(2, 100001, 101234, "Integração Pendente");
    erp.execute("UPDATE vorteq_mat.integracao_log SET resolve_integracao = 1 WHERE id_integracao_recurso = 2");

    // A browser preferring a language the page lacks gets the plant's.
    openMonitor("de-DE,de;q=0.9");
    waitFor("document.readyState === 'complete' && !document.getElementById('signIn').hidden");
    EXPECT_EQ(run("document.documentElement.lang"), "pt-BR");
    EXPECT_EQ(run("document.title"), "Monitor de integração - Servidor de integração Molvanta");
    EXPECT_EQ(run("document.querySelector('h1').textContent"), "Monitor de integração");
    EXPECT_EQ(run("document.querySelector('#signIn button[type=submit]').textContent"), "Entrar");
    signInAs("MOLVANTA", "senha-errada");
    waitFor("document.getElementById('signInError').textContent === 'Usuário ou senha inválidos (ORA-01017).'");

    // Someone keeps guessing another account's password.
    erp.execute("CREATE USER CLERK IDENTIFIED BY right_one");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(signIn(basic("CLERK", "guess" + std::to_string(i))).status, 403);
    signInAs("MOLVANTA", "molvanta");
    // One page of 100 rows, two resources in the pending list and CLERK's hold in the hold list.
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 100 && "
            "document.getElementById('pendingList').children.length === 2 && "
            "document.querySelectorAll('#holdList tr').length === 1");
    // Counts with the plant's separators; one and many.
    const auto pending = run("Array.from(document.querySelectorAll('#pendingList li > button:first-child'))"
                             ".map(function (b) { return b.textContent; }).sort()");
    // Portuguese counts put '.' between thousands, so 1234 shows as 1.234; one and many take
    // different words.
    EXPECT_EQ(pending, Json::parse(R"(["Produto (PROTHEUS): 1 pendente", "pecuarista_novo (SMGEO): 1.234 pendentes"])"));
    EXPECT_EQ(run("document.getElementById('status').textContent"),
              "100 integrações, das mais recentes para as mais antigas.");
    EXPECT_EQ(run("Array.from(document.querySelectorAll('#log th')).map(function (h) { return h.textContent; })"),
              Json::parse(R"(["Data e hora", "Recurso", "Identificador", "Chave", "Situação", "Pendente", ""])"));
    // Dates as dd/mm/aaaa HH:MM:SS of the time the log keeps; stored texts as stored.
    const auto session = run("JSON.parse(sessionStorage.getItem('molvanta.monitor')).session").get<std::string>();
    const auto stored = monitorJson("log?key=1002", session)["rows"][0];
    const auto time = stored["time"].get<std::string>();
    // Reorders the stored "YYYY-MM-DD HH:MM:SS" as "DD/MM/YYYY HH:MM:SS": day from 8, month from
    // 5, year from 0, then from 10 the space and the time.
    const auto shownTime = time.substr(8, 2) + "/" + time.substr(5, 2) + "/" + time.substr(0, 4) + time.substr(10);
    run("document.getElementById('key').value = '1002'; document.getElementById('filters').requestSubmit(); true");
    waitFor("document.querySelectorAll('#rows tr.exchange').length === 1");
    EXPECT_EQ(rows()[0], (std::vector<std::string>{shownTime, "Produto", "INCLUSÃO", "1002",
                                                   "Integração Pendente (Servidor)", "Sim"}));
    EXPECT_EQ(run("document.getElementById('status').textContent"),
              "1 integração, da mais recente para a mais antiga.");
    // This hour: 1 concluded (1001) and 1235 pending (the 1234 rows plus 1002), with the
    // Portuguese separator.
    EXPECT_EQ(run("document.querySelector('#chart g.hour:last-child title').textContent.split(' - ')[1]"),
              "concluídas: 1, pendentes: 1.235, com falha: 0");
    // 1 + 1235 = 1236 exchanges in the last 24 hours.
    EXPECT_EQ(run("document.querySelector('#chart svg').getAttribute('aria-label')"),
              "Integrações nas últimas 24 horas: 1.236");
    EXPECT_EQ(run("/^\\d\\dh$/.test(document.querySelector('#chart text.label').textContent)"), true);
    // A held account, since when in the browser's local time.
    const auto held = run("Array.from(document.querySelectorAll('#holdList td')).map(function (c) { return c.textContent; })");
    ASSERT_EQ(held.size(), 5u) << held;
    EXPECT_EQ(held[0], "conta DEMO/CLERK");
    // The since-when cell must read as dd/mm/yyyy HH:MM:SS.
    EXPECT_EQ(run("/^\\d\\d\\/\\d\\d\\/\\d{4} \\d\\d:\\d\\d:\\d\\d$/.test(" + held[1].dump() + ")"), true) << held[1];
    EXPECT_EQ(held[2], "4");
    EXPECT_EQ(run("document.querySelector('#holdList button').textContent"), "Liberar");
    run("document.querySelector('#holdList button').click(); true");
    waitFor("document.getElementById('holdStatus').textContent === 'Conta DEMO/CLERK liberada.'");
    // Nothing of the English page is left.
    const auto text = run("document.body.innerText").get<std::string>();
    for (const char* word : {"Sign", "Pending", "Refresh", "Resource", "exchange", "Send", "Time", "Yes"})
        EXPECT_EQ(text.find(word), std::string::npos) << word << " in:\n" << text;
    // An error of the API in Portuguese.
    erp.execute("UPDATE vorteq_mat.integracao_log SET resolve_integracao = 0 WHERE chave = '1002'");
    run("document.querySelector('#rows .send-again').click(); true");
    waitFor("document.getElementById('confirm').open");
    EXPECT_EQ(run("document.getElementById('confirmSend').textContent"), "Enviar");
    run("document.getElementById('confirmSend').click(); true");
    waitFor("document.getElementById('sendSummary').textContent.indexOf('Não foi possível reenviar: A integração ') === 0");
    EXPECT_NE(run("document.getElementById('sendSummary').textContent").get<std::string>().find("não está mais pendente."),
              std::string::npos);

    // The switch: English now, and after a reload the browser remembers it.
    run("var s = document.getElementById('language'); s.value = 'en'; s.dispatchEvent(new Event('change')); true");
    waitFor("document.querySelector('h1').textContent === 'Integration monitor' && "
            "document.getElementById('pendingList').textContent.indexOf('1,234 pending') >= 0");
    EXPECT_EQ(run("document.documentElement.lang"), "en");
    // The choice is kept in localStorage, which the page reads again after the reload below.
    EXPECT_EQ(run("localStorage.getItem('molvanta.monitor.language')"), "en");
    browser->command("Page.reload", Json::object(), tab);
    waitFor("document.readyState === 'complete' && document.querySelectorAll('#rows tr.exchange').length > 0 && "
            "document.querySelector('h1').textContent === 'Integration monitor'");
    EXPECT_EQ(run("document.getElementById('language').value"), "en");
    // Dates keep the dd/mm/yyyy form in English as well.
    EXPECT_EQ(run("/^\\d\\d\\/\\d\\d\\/\\d{4} \\d\\d:\\d\\d:\\d\\d$/.test(document.querySelector('#rows td').textContent)"),
              true);
}

// Both languages at a desktop's and a phone's width: nothing wider than the
// screen. With MOLVANTA_SCREENSHOTS set, the pictures of the operators' guide.
TEST_F(MonitorPage, BothLanguagesAtDesktopAndPhoneWidths) {
    produto("1001", 201);
    produto("1002", 500, R"({"erro":"bloqueado","valor":10.50})");
    produto("1003", 503, {}, "U");
    foreignRows(2, 900, 900, "Executada");

    // Each language opens a tab by Accept-Language and expects its lang and heading.
    for (const auto& [language, acceptLanguage, heading] :
         {std::tuple{"pt-BR", "pt-BR,pt;q=0.9,en;q=0.5", "Monitor de integração"},
          std::tuple{"en", english, "Integration monitor"}}) {
        openMonitor(acceptLanguage);
        // Desktop width is set before sign-in so the first picture shows the wide layout.
        desktopWidth();
        waitFor("document.readyState === 'complete' && !document.getElementById('signIn').hidden");
        EXPECT_EQ(run("document.documentElement.lang"), language);
        EXPECT_EQ(run("document.querySelector('h1').textContent"), heading);
        signInAs("MOLVANTA", "molvanta");
        // Four rows: the three products and the foreign row.
        waitFor("document.querySelectorAll('#rows tr.exchange').length === 4 && "
                "document.querySelectorAll('#chart g.hour').length === 24 && "
                "document.querySelectorAll('#pendingList button.send-all').length === 1");
        screenshot(std::string("monitor-") + language + "-desktop");
        phoneWidth();
        // The chart is drawn again for the narrower box.
        waitFor("document.querySelector('#chart svg').getAttribute('viewBox').split(' ')[2] == "
                "Math.max(280, Math.round(document.getElementById('chart').clientWidth))");
        EXPECT_EQ(run("document.documentElement.scrollWidth <= window.innerWidth"), true) << language;
        screenshot(std::string("monitor-") + language + "-phone");
        // Signing out leaves the next language to start from the sign-in form.
        run("document.getElementById('signOut').click(); true");
        waitFor("!document.getElementById('signIn').hidden");
    }
}

}  // namespace
}  // namespace molvanta::web::test
