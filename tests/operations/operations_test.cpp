// /health, /metrics, the access log and who may read them.
#include "prometheus_text.h"
#include "operations/metrics.h"
#include "operations/operations.h"
#include "operations/resend.h"
#include "tests/web/web_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>
#include <nlohmann/json.hpp>

namespace molvanta::web::test {
namespace {

using namespace molvanta::operations;

TEST(MetricsClients, AddressesAndNetworks) {
    struct Case {
        const char* address;
        const char* allowList;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", defaultMetricsClients, true},
        {"127.20.0.9", defaultMetricsClients, true},
        {"::1", defaultMetricsClients, true},
        {"10.0.0.5", defaultMetricsClients, false},
        {"2001:db8::5", defaultMetricsClients, false},
        {"10.0.0.5", "10.0.0.0/8", true},
        {"192.168.1.7", "192.168.1.0/24 10.0.0.1", true},
        {"10.0.0.1", "192.168.1.0/24, 10.0.0.1", true},
        {"192.168.2.7", "192.168.1.0/24", false},
        {"2001:db8::5", "2001:db8::/32", true},
        {"2001:db9::5", "2001:db8::/32", false},
        {"10.0.0.5", "0.0.0.0/0", true},
        {"::1", "0.0.0.0/0", false},
        {"10.0.0.5", "10.0.0.0/33", false},
        {"10.0.0.5", "10.0.0.0/", false},
        {"10.0.0.5", "localhost, *, 10.0.0.0/x", false},
        {"10.0.0.5", "", false},
        {"not an address", "0.0.0.0/0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clientAllowed(c.address, c.allowList), c.allowed) << c.address << " in \"" << c.allowList << "\"";
    }
}

TEST(RestCallLabels, OnlyRegisteredMethodsGetTheirNames) {
    rest::ServerClassRegistry registry;
    registerTestClass(registry);
    using Labels = std::optional<std::pair<std::string, std::string>>;
    const Labels echo = std::pair<std::string, std::string>{"TWebTest", "Echo"};
    const Labels other = std::pair<std::string, std::string>{"other", "other"};
    struct Case {
        const char* method;
        const char* path;
        Labels labels;
    };
    const Case cases[] = {
        {"GET", "/api/rest/TWebTest/Echo/x", echo},
        {"GET", "/datasnap/rest/TWebTest/Echo", echo},
        {"GET", "/API/Rest/TWebTest/Echo/a%2Fb", echo},
        {"POST", "/api/rest/TWebTest/Echo/x", other},
        {"GET", "/api/rest/TWebTest/Nope", other},
        {"GET", "/api/rest/Made%20Up/Echo", other},
        {"GET", "/api/rest/TWebTest/Echo/%ZZ", other},
        {"GET", "/api/rest/TWebTest", other},
        {"GET", "/datasnap/other/TWebTest/Echo", other},
        {"GET", "/health", std::nullopt},
        {"GET", "/monitor/api/log", std::nullopt},
        {"GET", "/", std::nullopt},
    };
    for (const auto& c : cases) {
        WebRequest request;
        request.method = c.method;
        request.path = c.path;
        EXPECT_EQ(restCallLabels(request, &registry), c.labels) << c.method << " " << c.path;
    }
}

TEST(AccessLogLine, CarriesNoSecret) {
    WebRequest request;
    request.method = "GET";
    request.path = "/api/rest/TWebTest/Echo/a b\nforged 200";
    request.query = "SID=0123456789abcdef0123456789abcdef&token=tok-secret";
    request.remoteAddress = "::1";
    request.headers = {{"Authorization", "Basic TU9MVkFOVEE6czNjcjN0"},  // MOLVANTA:s3cr3t
                       {"Pragma", "dssession=0123456789abcdef0123456789abcdef"}};
    WebResponse response;
    response.status = 403;

    const auto line = accessLogLine(request, response, std::chrono::microseconds(12345),
                                    std::chrono::system_clock::from_time_t(1'700'000'000));
    EXPECT_NE(line.find(" ::1 GET /api/rest/TWebTest/Echo/a%20b%0Aforged%20200 403 12.3ms sid=01234567"),
              std::string::npos)
        << line;
    for (const char* secret : {"TU9MVkFOVEE6czNjcjN0", "s3cr3t", "89abcdef0123", "tok-secret", "SID=", "\n"}) {
        EXPECT_EQ(line.find(secret), std::string::npos) << secret << " in " << line;
    }
}

TEST(AccessLogLine, SessionOfTheAnswerFirst) {
    WebRequest request;
    request.method = "GET";
    request.path = "/api/rest/TWebTest/Echo";
    request.remoteAddress = "127.0.0.1";
    WebResponse response;
    response.headers = {{"Pragma", "dssession=feedbeef00112233,dssessionexpires=1200000"}};
    const auto line = accessLogLine(request, response, {}, std::chrono::system_clock::now());
    EXPECT_TRUE(line.ends_with(" 200 0.0ms sid=feedbeef")) << line;

    response.headers.clear();
    EXPECT_TRUE(accessLogLine(request, response, {}, std::chrono::system_clock::now()).ends_with(" sid=-"));
}

TEST(AccessLogLine, NamesTheMonitorUserOnly) {
    WebRequest request;
    request.method = "POST";
    request.path = "/monitor/api/resend/12";
    request.remoteAddress = "10.1.4.20";
    request.headers = {{"Pragma", "dssession=feedbeef00112233"}};
    WebResponse response;
    response.operatorName = "ANA SILVA\n200";
    const auto line = accessLogLine(request, response, {}, std::chrono::system_clock::now());
    EXPECT_TRUE(line.ends_with(" POST /monitor/api/resend/12 200 0.0ms sid=feedbeef user=ANA%20SILVA%0A200")) << line;
    response.operatorName.clear();
    EXPECT_TRUE(accessLogLine(request, response, {}, std::chrono::system_clock::now()).ends_with(" sid=feedbeef"));
}

// Which call sends a logged exchange again: the log row's resource,
// identifier and key must give back the arguments the ERP passed.
TEST(ResendCall, FromTheLogRowAsTheErpCalls) {
    struct Case {
        std::string resource, identifier, key;
        std::optional<std::string> call;
    };
    const Case cases[] = {
        {"Produto", "INCLUSÃO", "1001", "TServicosIndustrial/Produto/1001/I"},
        {"PRODUTO", "ALTERAÇÃO", "AB-7", "TServicosIndustrial/Produto/AB-7/U"},  // resources match ignoring case
        {"Familia", "EXCLUSÃO", "F1", "TServicosIndustrial/Familia/F1/D"},        // master data: no undo method
        {"Abate", "INCLUSÃO", "4711", "TServicosIndustrial/Abate/4711/I"},
        {"Abate", "EXCLUSÃO", "4711", "TServicosIndustrial/DesfazerAbate/4711/D"},
        {"RomaneioExpedicao", "EXCLUSÃO", "9", "TServicosIndustrial/DesfazerRomaneioExpedicao/9/D"},
        {"Abate", "INCLUSÃO", "47x", std::nullopt},     // a numeric argument
        {"Abate", "CONSULTA", "4711", std::nullopt},    // consultations
        {"Abate", "PATCH", "4711", std::nullopt},       // the code the ERP sent is not kept
        {"Abate", "X INCLUSÃO", "4711", std::nullopt},  // an identifier only reclassification writes
        {"Produto", "INCLUSÃO", "", std::nullopt},
        {"Reclassificacao", "Reclassificação NF INCLUSÃO", "55", "TServicosIndustrial/Reclassificacao/55/NF/I"},
        {"Reclassificacao", "Reclassificação OP EXCLUSÃO", "8", "TServicosIndustrial/Reclassificacao/8/OP/D"},
        {"Reclassificacao", "Reclassificação EX INCLUSÃO", "55", std::nullopt},  // logs each order's key
        {"Reclassificacao", "EXCLUSÃO", "55", std::nullopt},                      // an undo row names no type
        {"pecuarista_novo", "Pecuarista - 77", "PEC 77", "TRecursos/Pecuarista/77/I"},
        {"propriedade_editar", "Propriedade - 5", "PRO 5", "TRecursos/Propriedade/5/U"},
        {"nfe_nova", "NFe - 3", "NFe 3", "TRecursos/NFe/3/I"},
        {"propriedade_files_editar", "Arquivo Proprietario - 4", "APR 4", "TRecursos/ArquivoPropriedade/4/U"},
        {"solicitacao", "Ordem Compra Gado - 12", "OC 12", "TRecursos/ResolveMonitoramento/12"},
        {"pecuarista_novo", "Pecuarista - 77", "PRO 77", std::nullopt},  // another kind's key
        {"pecuarista_novo", "Pecuarista - ", "PEC ", std::nullopt},
        {"autenticacao", "PEC - 77", "PEC 77", std::nullopt},
        {"pecuarista", "Pecuarista - 77", "PEC 77", std::nullopt},  // lookups
        {"solicitacao_consulta", "Ordem Compra Gado - 12", "idSolicitacao: 3", std::nullopt},
        {"", "INCLUSÃO", "1", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto call = resendCall(c.resource, c.identifier, c.key);
        EXPECT_EQ(call ? std::optional(call->text()) : std::nullopt, c.call) << c.resource << " " << c.identifier;
    }
    EXPECT_EQ(resendCall("Produto", "INCLUSÃO", "A/B ?")->path(), "/api/rest/TServicosIndustrial/Produto/A%2FB%20%3F/I");
    EXPECT_EQ(resendCall("gta_nova", "GTA - 1", "GTA 1")->path(), "/datasnap/rest/TRecursos/GTA/1/I");
}

TEST(PendingGauges, EveryResourceWhenReadAndNoneOtherwise) {
    PendingReading pending{true, true, {{"Produto", 3, 1800.5}, {"Grupo", 0, 0}}};
    const Exposition read(renderMetrics({}, {}, {}, pending));
    EXPECT_EQ(read.type("molvanta_pending_exchanges"), "gauge");
    EXPECT_EQ(read.value("molvanta_integration_log_up"), 1);
    EXPECT_EQ(read.value("molvanta_pending_exchanges", {{"resource", "Produto"}}), 3);
    EXPECT_EQ(read.value("molvanta_oldest_pending_exchange_age_seconds", {{"resource", "Produto"}}), 1800.5);
    EXPECT_EQ(read.value("molvanta_pending_exchanges", {{"resource", "Grupo"}}), 0);

    pending.read = false;
    const Exposition failed(renderMetrics({}, {}, {}, pending));
    EXPECT_EQ(failed.value("molvanta_integration_log_up"), 0);
    EXPECT_EQ(std::count_if(failed.samples().begin(), failed.samples().end(),
                            [](const Sample& s) { return s.name.starts_with("molvanta_pending"); }),
              0);
}

TEST(ExchangeGauges, UnrecordedAnswersAndResendsAfterAnUnknownOutcome) {
    ServerGauges gauges;
    gauges.unrecordedExchanges = 2;
    gauges.oldestUnrecordedSeconds = 725.5;
    gauges.resentAfterUnknown = 3;
    const Exposition metrics(renderMetrics({}, {}, gauges));
    EXPECT_EQ(metrics.type("molvanta_exchanges_unrecorded"), "gauge");
    EXPECT_EQ(metrics.value("molvanta_exchanges_unrecorded"), 2);
    EXPECT_EQ(metrics.value("molvanta_exchanges_unrecorded_oldest_age_seconds"), 725.5);
    EXPECT_EQ(metrics.type("molvanta_exchanges_resent_after_unknown_total"), "counter");
    EXPECT_EQ(metrics.value("molvanta_exchanges_resent_after_unknown_total"), 3);
}

TEST(PrometheusReader, RejectsMalformedExpositions) {
    const char* bad[] = {
        "# TYPE a_total counter\na_total 1",                                          // no final line break
        "a_total 1\n",                                                                // undeclared family
        "# TYPE a counter\na 1\n",                                                    // counter without _total
        "# TYPE a_total counter\na_total -1\n",                                       // negative counter
        "# TYPE a gauge\na{x=\"1\",x=\"2\"} 1\n",                                     // label twice
        "# TYPE a gauge\na{x=1} 1\n",                                                 // unquoted value
        "# TYPE a gauge\na 1\na 2\n",                                                 // series twice
        "# TYPE a gauge\n# TYPE b gauge\na 1\nb 1\na{x=\"y\"} 1\n",                   // family split
        "# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\nh_count 1\nh_sum 1\n",  // not cumulative
        "# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_count 1\nh_sum 1\n",          // +Inf != count
        "# TYPE a gauge\na one\n",                                                    // not a number
    };
    for (const char* text : bad) EXPECT_THROW(Exposition{text}, std::runtime_error) << text;
    EXPECT_NO_THROW(Exposition("# HELP a_total A.\n# TYPE a_total counter\na_total{x=\"q\\\"\\n\"} 3 1700000000\n"));
}

class OperationsEndpoints : public WebServerTest {
protected:
    void settings(const std::string& operations) {
        std::ofstream(configFile_->path()) << "[Server]\nDatabase=WEBTEST_DB\n\n[Operations]\n" << operations << "\n";
    }
    Exposition metrics() {
        const auto reply = get("/metrics");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
        return Exposition(reply.body);
    }
};

// The test's config names an ODBC database that does not exist: the
// database is unreachable, and /health must not care.
TEST_F(OperationsEndpoints, HealthAnswersWithoutTheDatabase) {
    ASSERT_EQ(get("/api/rest/TServicosIndustrial/Produto/1/I").status, 500);
    const auto reply = get("/health");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    const auto health = nlohmann::json::parse(reply.body);
    EXPECT_EQ(health["status"], "up");
    EXPECT_EQ(health["listening"], true);
    EXPECT_TRUE(health["uptimeSeconds"].is_number_integer());
    EXPECT_FALSE(health["version"].get<std::string>().empty());
    EXPECT_EQ(request("HEAD", "/health").status, 200);
    EXPECT_EQ(request("POST", "/health").status, 405);
}

TEST_F(OperationsEndpoints, OnlyAllowedCallersGetThem) {
    settings("MetricsClients=10.0.0.0/8, 2001:db8::/32");
    for (const char* path : {"/health", "/metrics"}) {
        const auto reply = get(path);
        EXPECT_EQ(reply.status, 403) << path;
        EXPECT_EQ(reply.body.find("molvanta_"), std::string::npos);
    }
    settings("MetricsClients=127.0.0.1");
    EXPECT_EQ(get("/health").status, 200);
    EXPECT_EQ(get("/metrics").status, 200);
}

TEST_F(OperationsEndpoints, CallCountersMoveWithCalls) {
    const auto before = metrics();
    const Labels echo200{{"class", "TWebTest"}, {"method", "Echo"}, {"status", "200"}};
    const Labels echo{{"class", "TWebTest"}, {"method", "Echo"}};
    const Labels other500{{"class", "other"}, {"method", "other"}, {"status", "500"}};
    const Labels fail500{{"class", "TWebTest"}, {"method", "Fail"}, {"status", "500"}};

    EXPECT_EQ(get("/api/rest/TWebTest/Echo/one").status, 200);
    EXPECT_EQ(get("/datasnap/rest/TWebTest/Echo/two").status, 200);
    EXPECT_EQ(get("/api/rest/TWebTest/Fail").status, 500);
    EXPECT_EQ(get("/api/rest/TWebTest/NoSuchMethod").status, 500);

    const auto after = metrics();
    EXPECT_EQ(after.type("molvanta_rest_call_duration_seconds"), "histogram");
    EXPECT_EQ(after.value("molvanta_rest_calls_total", echo200) - before.value("molvanta_rest_calls_total", echo200), 2);
    EXPECT_EQ(after.value("molvanta_rest_calls_total", fail500) - before.value("molvanta_rest_calls_total", fail500), 1);
    EXPECT_EQ(after.value("molvanta_rest_calls_total", other500) - before.value("molvanta_rest_calls_total", other500),
              1);
    EXPECT_EQ(after.value("molvanta_rest_call_duration_seconds_count", echo) -
                  before.value("molvanta_rest_call_duration_seconds_count", echo),
              2);
    auto infinite = echo;
    infinite["le"] = "+Inf";
    EXPECT_EQ(after.value("molvanta_rest_call_duration_seconds_bucket", infinite),
              after.value("molvanta_rest_call_duration_seconds_count", echo));
    EXPECT_GE(after.value("molvanta_http_requests_total", {{"status", "200"}}) -
                  before.value("molvanta_http_requests_total", {{"status", "200"}}),
              3);  // two calls and the first /metrics
    EXPECT_GE(after.value("molvanta_sessions"), 4);
    EXPECT_EQ(after.value("molvanta_web_modules", {{"state", "busy"}}), 0);
    EXPECT_GE(after.value("molvanta_web_modules", {{"state", "free"}}), 1);
    EXPECT_EQ(after.value("molvanta_web_modules_max"), 32);
    EXPECT_EQ(after.value("molvanta_build_info", {{"version", "1.0.0"}}), 1);
}

TEST_F(OperationsEndpoints, BusyModulesAreCounted) {
    std::thread blocked([&] { get("/api/rest/TWebTest/Block"); });
    blockGate().waitForEntered(1);
    const auto during = metrics();
    blockGate().open();
    blocked.join();
    EXPECT_EQ(during.value("molvanta_web_modules", {{"state", "busy"}}), 1);
}

TEST_F(OperationsEndpoints, AccessLogOneLinePerRequestUnlessTurnedOff) {
    testing::internal::CaptureStdout();
    get("/api/rest/TWebTest/Echo/x?SID=", {{"Authorization", "Basic TU9MVkFOVEE6czNjcjN0"}});
    get("/health");
    auto output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << output;
    EXPECT_NE(output.find(" 127.0.0.1 GET /api/rest/TWebTest/Echo/x 200 "), std::string::npos) << output;
    EXPECT_NE(output.find(" 127.0.0.1 GET /health 200 "), std::string::npos) << output;
    EXPECT_EQ(output.find("TU9MVkFOVEE6czNjcjN0"), std::string::npos);

    settings("AccessLog=0");
    testing::internal::CaptureStdout();
    get("/health");
    output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "");
}

}  // namespace
}  // namespace molvanta::web::test
