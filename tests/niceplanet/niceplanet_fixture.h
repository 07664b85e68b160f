#pragma once

#include "common/call_context.h"
#include "db/connection.h"
#include "host/test_road.h"
#include "niceplanet/niceplanet_api.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace molvanta::niceplanet {

// Reads the client's fields and runs its inner operations.
struct tNicePlanetAPIPeer {
    tNicePlanetAPI& client;
    const std::string& host() const { return client.FHost; }
    const std::string& porta() const { return client.FPorta; }
    const std::string& usuario() const { return client.FUsuario; }
    const std::string& servicoHost() const { return client.FServicoHost; }
    std::int32_t servicoIdRecurso() const { return client.FServicoIdRecurso; }
    void set_host(std::int32_t id) { client.set_host(id); }
    bool set_servico(const std::string& name) { return client.set_servico(name); }
    std::string comunicacaoJsonMultPart(const std::string& url, const std::string& json, const std::string& token) {
        return client.comunicacaoJsonMultPart(url, json, token, tMetodo::POST);
    }
};

namespace test {

using LogRow = std::map<std::string, std::string>;  // columns by lower-case label

// The client on loopback: the embedded demo ERP (its "SMGEO" row pointed at
// the simulator, whose CA the config trusts), a REST session with the demo
// user's credentials on this thread, and the call's own "data_base"
// connection.
class NicePlanetClientTest : public ::testing::Test {
protected:
    static constexpr const char* senha = "S3nha-Secreta-Do-Teste";

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    NicePlanetClientTest();
    ~NicePlanetClientTest() override;

    // A new client on a new connection (what one REST call gets).
    std::unique_ptr<tNicePlanetAPI> newClient();
    std::vector<LogRow> logRows();
    // The newest log row; none fails the test instead of reading past the end.
    LogRow lastLogRow();
    std::vector<sandbox::NicePlanetRequest> requests() { return simulator.requests(); }
    // The newest request the simulator took; none fails the test.
    sandbox::NicePlanetRequest lastRequest();
    // Fails the test when a log row holds the password or an issued token.
    void expectNoSecretInTheLog();
    void script(const std::string& method, const std::string& path, int status, const std::string& body);

    static inline sandbox::TlsFiles tls;
    host::TestRoad road{{.niceplanet = &tls, .server = false}};
    sandbox::DemoErp& erp = road.erp();
    sandbox::NicePlanetSimulator& simulator = road.niceplanet();
    std::unique_ptr<CallContextScope> scope;
    std::unique_ptr<db::Connection> dataBase;
    std::unique_ptr<tNicePlanetAPI> client;
};

}  // namespace test
}  // namespace molvanta::niceplanet
