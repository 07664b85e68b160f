#pragma once

#include "db/driver.h"
#include "host/test_road.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace molvanta::resources::test {

using Json = nlohmann::ordered_json;
using Row = std::map<std::string, std::optional<std::string>>;  // columns by upper-case label; NULL = nullopt

// The whole road on loopback: a caller over HTTP, the server with its
// listener, the embedded demo ERP and the NicePlanet simulator over HTTPS.
// The temporary folder of the server is a folder of the test's own.
class RecursosRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    RecursosRoad();
    ~RecursosRoad() override;

    // GET /api/rest/TRecursos/<path> with the demo user's credentials.
    net::HttpResponse call(const std::string& path);
    // The answer parsed; fails the test unless the status is 200.
    Json answer(const std::string& path);

    std::vector<Row> rows(const std::string& sql, const db::NamedParams& params = {});
    Row row(const std::string& sql, const db::NamedParams& params = {});
    // The integration-log rows, oldest first.
    std::vector<Row> logRows();
    // The requests the simulator received, authentications left out.
    std::vector<sandbox::NicePlanetRequest> exchanges();
    void script(const std::string& method, const std::string& path, int status, const std::string& body);

    static inline std::filesystem::path certificates;
    static inline sandbox::TlsFiles tls;
    host::TestRoad road{{.niceplanet = &tls}};
    sandbox::DemoErp& erp = road.erp();
    sandbox::NicePlanetSimulator& niceplanet = road.niceplanet();
    std::filesystem::path tmp;
    host::ServerAssembly& container = road.container();
    web::HttpListener& listener = road.listener();
    net::HttpClient caller{net::HttpTimeouts{}};

private:
    std::optional<std::string> previousTmpdir_;
};

}  // namespace molvanta::resources::test
