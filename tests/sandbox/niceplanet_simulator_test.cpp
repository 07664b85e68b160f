/*
 * Runs the simulator for a remote HTTPS API in-process, talks to it through a real HTTP client,
 * and checks its login tokens, its built-in registration and lookup endpoints, scripted and
 * one-off answers, and the reuse of generated certificates. The fixture generates the TLS files
 * once per suite in a folder named after the process id and deletes that folder afterwards. Each
 * test gets a fresh simulator and client built from those files. send adds a JSON content type
 * and, when one is given, the X-Token header. login posts the demo credentials and returns the
 * token from the reply.
 */
#include "net/http_client.h"
#include "sandbox/niceplanet_simulator.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

namespace molvanta::sandbox {
namespace {

using Json = nlohmann::ordered_json;

class NicePlanetSimulatorTest : public ::testing::Test {
protected:
    // The files are generated once for all tests of the suite, since every fixture's simulator and
    // client read tls.
    static void SetUpTestSuite() { tls = generateTestCertificates(folder()); }
    static void TearDownTestSuite() { std::filesystem::remove_all(folder()); }
    static std::filesystem::path folder() {
        // The process id keeps concurrent test runs from sharing or deleting each other's folder.
        return std::filesystem::temp_directory_path() / ("molvanta-npsim-" + std::to_string(getpid()));
    }

    net::HttpResponse send(const std::string& verb, const std::string& path, const std::string& body = {},
                           const std::string& token = {}) {
        net::Headers headers{{"Content-Type", "application/json"}};
        // An empty token leaves the header out, which is how the tests call without
        // authentication.
        if (!token.empty()) headers.emplace_back("X-Token", token);
        return client.request(verb, simulator.baseUrl() + path, body, headers);
    }
    std::string login() {
        return Json::parse(send("POST", "/autenticacao",
                                R"({"email":"integracao@molvanta.example","senha":"demo","dominio":"molvanta"})")
                               .body)
            .at("X-Token");
    }

    // static inline so SetUpTestSuite can fill it once and each fixture instance reads the same
    // files.
    static inline TlsFiles tls;
    NicePlanetSimulator simulator{tls};
    // The client is given the generated CA certificate through HttpTrust, so it can verify the
    // simulator's HTTPS certificate.
    net::HttpClient client{net::HttpTimeouts{}, net::HttpTrust{tls.caCertificate}};
};

TEST_F(NicePlanetSimulatorTest, IssuesAFreshTokenPerLoginAndWantsOneEverywhereElse) {
    const auto first = login(), second = login();
    // Each login yields a new token, and the simulator lists them in the order it issued them.
    EXPECT_NE(first, second);
    EXPECT_EQ(simulator.issuedTokens(), (std::vector<std::string>{first, second}));
    // A wrong senha is refused with 401.
    EXPECT_EQ(send("POST", "/autenticacao", R"({"email":"integracao@molvanta.example","senha":"x","dominio":"molvanta"})")
                  .status,
              401);
    // Without a token, or with one the simulator never issued, other endpoints answer 401; an
    // issued token is accepted.
    EXPECT_EQ(send("POST", "/nfe", "{}").status, 401);
    EXPECT_EQ(send("POST", "/nfe", "{}", "forged").status, 401);
    const auto accepted = Json::parse(send("POST", "/nfe", "{}", first).body);
    EXPECT_EQ(accepted["error"], false);
    EXPECT_TRUE(accepted["insert_id"].is_number_integer());
}

TEST_F(NicePlanetSimulatorTest, PlaysRegistrationsAndLookups) {
    const auto token = login();
    const auto created = Json::parse(send("POST", "/pecuarista", R"({"cpf":"123.456.789-09"})", token).body);
    // Registering the same cpf twice fails, and the error's dados carries the first record's id as
    // a string, while insert_id was a number.
    const auto again = Json::parse(send("POST", "/pecuarista", R"({"cpf":"123.456.789-09"})", token).body);
    EXPECT_EQ(again["error"], true);
    EXPECT_EQ(again["dados"][0]["id"], std::to_string(created["insert_id"].get<long long>()));
    EXPECT_EQ(Json::parse(send("POST", "/pecuarista/buscar", R"({"cpf":"123.456.789-09"})", token).body)[0]["id"],
              again["dados"][0]["id"]);
    // A lookup with no match returns the bare text false, not an empty array.
    EXPECT_EQ(send("POST", "/propriedade/buscar", R"({"car":"MT-1"})", token).body, "false");

    // addVinculo seeds links that the GET answers by propriedade, so only the P2 pair comes back.
    simulator.addVinculo("P1", "R1");
    simulator.addVinculo("P2", "R2");
    EXPECT_EQ(send("GET", "/vinculos/P2", {}, token).body, R"([{"propriedade":"P2","pecuarista":"R2"}])");

    const auto filed = Json::parse(send("POST", "/solicitacao", R"({"pecuarista":"R1"})", token).body);
    const auto id = std::to_string(filed["insert_id"].get<long long>());
    // A new solicitacao starts with status_solicitacao 0. Its monitoramento is empty until
    // setMonitoramento stores raw JSON, which is then returned as given.
    EXPECT_EQ(Json::parse(send("GET", "/solicitacao/" + id, {}, token).body)[0]["status_solicitacao"], "0");
    EXPECT_EQ(send("GET", "/monitoramento/" + id, {}, token).body, "[]");
    simulator.setMonitoramento(id, R"([{"situacao":"1"}])");
    EXPECT_EQ(send("GET", "/monitoramento/" + id, {}, token).body, R"([{"situacao":"1"}])");
}

TEST_F(NicePlanetSimulatorTest, ScriptedAnswersWinByVerbAndPath) {
    simulator.loadScriptText(
        "# verb path status [delay=MS] [close] [body]\n"
        "POST /nfe 200 {\"error\":false,\"insert_id\":5}\n"
        "*    /vinculos/* 500 delay=10 {\"error\":true}\n"
        "GET  /gone 200 close\n");
    // A one-off answer with bytes after the JSON body; once means its first use consumes it.
    auto once = answerWith(200, R"({"insert_id":7})");
    once.trailing = "\r\nlixo";
    once.once = true;
    simulator.setAnswer("POST", "/gta", once);

    EXPECT_EQ(send("POST", "/nfe", "{}").body, R"({"error":false,"insert_id":5})");  // no token needed when scripted
    EXPECT_EQ(send("GET", "/vinculos/9").status, 500);
    EXPECT_THROW(send("GET", "/gone"), net::TransportError);
    // The trailing text arrives appended to the body exactly as set.
    EXPECT_EQ(send("POST", "/gta", "{}").body, "{\"insert_id\":7}\r\nlixo");
    EXPECT_EQ(send("POST", "/gta", "{}").status, 401);  // the one-off answer is used up
    // A line without a status is refused with runtime_error.
    EXPECT_THROW(simulator.loadScriptText("POST /nfe\n"), std::runtime_error);

    // Every request is recorded, including the one whose connection was closed, so the five sends
    // give five entries; the failed script load adds none.
    const auto requests = simulator.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/vinculos/9");
    // header matches names regardless of case, since send wrote Content-Type.
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
}

// testCertificatesIn writes certificates only when its folder has none. The second call returns
// the same path and leaves the modification time unchanged, and the private key must not be
// readable by the group.
TEST(TestCertificates, AreReusedFromTheirFolder) {
    const auto folder = std::filesystem::temp_directory_path() / ("molvanta-npcerts-" + std::to_string(getpid()));
    const auto files = testCertificatesIn(folder);
    const auto written = std::filesystem::last_write_time(files.caCertificate);
    EXPECT_EQ(testCertificatesIn(folder).caCertificate, files.caCertificate);
    EXPECT_EQ(std::filesystem::last_write_time(files.caCertificate), written);
    EXPECT_EQ(std::filesystem::status(files.privateKey).permissions() & std::filesystem::perms::group_read,
              std::filesystem::perms::none);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace molvanta::sandbox
