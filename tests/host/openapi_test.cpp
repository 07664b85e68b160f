// The served API description against the server itself: it lists exactly
// the registered methods, and every answer of every method fits it.
#include "host/server_assembly.h"
#include "net/http_client.h"
#include "rest/openapi.h"
#include "sandbox/demo_erp.h"
#include "sandbox/niceplanet_simulator.h"
#include "sandbox/protheus_simulator.h"
#include "common/settings.h"
#include "tests/host/openapi_check.h"
#include "web/http/http_listener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <unistd.h>

namespace molvanta::host::test {
namespace {

// Rows of the demo ERP that make a method reach its outside service.
const std::map<std::string, std::vector<std::string>> demoArguments = {
    {"TRecursos.Pecuarista", {"701", "I"}},        {"TRecursos.Propriedade", {"713", "I"}},
    {"TRecursos.Vinculo", {"713", "I"}},           {"TRecursos.NFe", {"751", "I"}},
    {"TRecursos.GTA", {"791", "I"}},               {"TRecursos.ArquivoPecuarista", {"801", "I"}},
    {"TRecursos.ArquivoPropriedade", {"811", "I"}}, {"TServicosIndustrial.Produto", {"1001", "I"}},
};

class OpenApiRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        certificates = std::filesystem::temp_directory_path() / ("molvanta-openapi-" + std::to_string(::getpid()));
        tls = sandbox::generateTestCertificates(certificates);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(certificates); }

    OpenApiRoad() : tmp(erp.folder() / "tmp") {
        erp.useNicePlanet(niceplanet.baseUrl(), tls.caCertificate);
        erp.setProtheusUrl(protheus.baseUrl());
        writeIniValue(erp.configFile(), "HTTP", "ReadTimeout", "15");
        std::filesystem::create_directories(tmp);
        if (const char* value = std::getenv("TMPDIR")) previousTmpdir = value;
        ::setenv("TMPDIR", tmp.c_str(), 1);
        listener.setDefaultPort(0);
        listener.start();
    }
    ~OpenApiRoad() override {
        listener.stop();
        if (previousTmpdir) ::setenv("TMPDIR", previousTmpdir->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }

    net::HttpResponse get(const std::string& target, net::Headers headers = {}) {
        return caller.request("GET", "http://127.0.0.1:" + std::to_string(listener.boundPort()) + target, "", headers);
    }

    OpenApiCheck description() {
        const auto reply = get("/api/openapi.json");
        EXPECT_EQ(reply.status, 200);
        return OpenApiCheck(Json::parse(reply.body));
    }

    // Fails the test unless the answer fits the operation at `path`.
    void expectDescribed(const OpenApiCheck& check, const std::string& path, const net::HttpResponse& reply,
                         const std::string& target) {
        std::vector<std::pair<std::string, std::string>> headers(reply.headers.begin(), reply.headers.end());
        const auto faults =
            check.checkAnswer(path, "get", reply.status, reply.header("Content-Type"), reply.body, headers);
        for (const auto& fault : faults) ADD_FAILURE() << target << " (" << reply.status << "): " << fault;
    }

    static inline std::filesystem::path certificates;
    static inline sandbox::TlsFiles tls;
    sandbox::DemoErp erp;
    sandbox::NicePlanetSimulator niceplanet{tls};
    sandbox::ProtheusSimulator protheus;
    std::filesystem::path tmp;
    std::optional<std::string> previousTmpdir;
    ServerAssembly container;
    web::HttpListener listener;
    net::HttpClient caller{net::HttpTimeouts{}};
    const net::Headers demoLogin{{"Authorization", sandbox::DemoErp::basicAuthorization()}};
};

TEST_F(OpenApiRoad, ListsExactlyTheRegisteredMethodsEachWithItsSummary) {
    const auto& registry = container.DSServer1().registry();
    EXPECT_EQ(rest::methodsWithoutSummary(registry), std::vector<std::string>{}) << "add them to the class's catalogue";
    EXPECT_EQ(rest::notesWithoutMethod(registry), std::vector<std::string>{}) << "notes for methods or parameters that are not registered";

    std::set<std::string> expected, described;
    for (const auto& classInfo : registry.classes())
        for (const auto& method : classInfo.methods)
            for (const char* context : {"datasnap", "api"})
                expected.insert(std::string(context) + "_" + classInfo.name + "_" + method.name);
    const auto check = description();
    for (const auto& [path, item] : check.document().at("paths").items()) {
        ASSERT_EQ(item.size(), 1u) << path;
        const auto& operation = item.at("get");
        described.insert(operation.at("operationId").get<std::string>());
        EXPECT_FALSE(operation.value("summary", "").empty()) << path;
    }
    EXPECT_EQ(described, expected);
    EXPECT_EQ(check.document().at("openapi"), "3.1.0");
}

TEST_F(OpenApiRoad, IsServedToAnyoneAndOnlyForReading) {
    const auto reply = get("/api/openapi.json");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.header("Pragma"), "") << "no session is opened for it";
    EXPECT_EQ(container.DSServer1().sessions().size(), 0u);
    const auto post = caller.request("POST", "http://127.0.0.1:" + std::to_string(listener.boundPort()) + "/api/openapi.json", "", {});
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.header("Allow"), "GET, HEAD");
}

TEST_F(OpenApiRoad, EveryDescribedMethodAnswersAsDescribed) {
    const auto check = description();
    int calls = 0;
    std::set<std::string> statuses;
    for (const auto& [path, item] : check.document().at("paths").items()) {
        const auto& operation = item.at("get");
        const auto id = operation.at("operationId").get<std::string>();  // context_Class_Method
        auto name = id.substr(id.find('_') + 1);
        name[name.find('_')] = '.';
        const auto known = demoArguments.find(name);
        std::string target = path.substr(0, path.find('{'));
        std::size_t index = 0;
        for (const auto& parameter : operation.at("parameters")) {
            const auto& schema = parameter.at("schema");
            std::string argument = "1";
            if (schema.contains("examples")) argument = schema.at("examples").at(0).get<std::string>();
            if (known != demoArguments.end()) argument = known->second.at(index);
            target += (target.ends_with('/') ? "" : "/") + argument;
            ++index;
        }
        const auto reply = get(target, demoLogin);
        statuses.insert(std::to_string(reply.status) + " " + target.substr(0, target.find('/', 1)));
        expectDescribed(check, path, reply, target);
        ++calls;
    }
    EXPECT_EQ(calls, static_cast<int>(check.document().at("paths").size()));
    EXPECT_TRUE(statuses.contains("200 /api")) << "no call succeeded";
    EXPECT_TRUE(statuses.contains("200 /datasnap")) << "no call succeeded";
}

// The refusals of the REST layer, each held against the operation it answered.
TEST_F(OpenApiRoad, RefusalsAreDescribed) {
    const auto check = description();
    const std::string abate = "/api/rest/TServicosIndustrial/Abate/{idTabelaPCP}/{operacao}";
    const std::string pecuarista = "/datasnap/rest/TRecursos/Pecuarista/{PecuaristaID}/{Operacao}";
    const net::Headers wrongPassword{{"Authorization", "Basic TU9MVkFOVEE6d3Jvbmc="}};  // MOLVANTA:wrong
    struct Case {
        std::string path, target;
        net::Headers headers;
        int status;
    };
    const std::vector<Case> cases = {
        {abate, "/api/rest/TServicosIndustrial/Abate/12a/I", demoLogin, 500},
        {abate, "/api/rest/TServicosIndustrial/Abate/1/I/", demoLogin, 500},
        {pecuarista, "/datasnap/rest/TRecursos/Pecuarista/701/I", {{"Pragma", "dssession=unknown"}}, 403},
        {pecuarista, "/datasnap/rest/TRecursos/Pecuarista/701/I?SID=unknown", {}, 403},
        {pecuarista, "/datasnap/rest/TRecursos/Pecuarista/701/I", {{"Authorization", "Basic " + std::string(5000, 'A')}}, 431},
        {abate, "/api/rest/TServicosIndustrial/Abate/1/I", wrongPassword, 500},  // ORA-01017
        {abate, "/api/rest/TServicosIndustrial/Abate/1/I", wrongPassword, 429},  // not tried again
    };
    for (const auto& c : cases) {
        const auto reply = get(c.target, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.target << ": " << reply.body;
        expectDescribed(check, c.path, reply, c.target);
    }
}

}  // namespace
}  // namespace molvanta::host::test
