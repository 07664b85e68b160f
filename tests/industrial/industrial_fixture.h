#pragma once

#include "db/driver.h"
#include "host/test_road.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace molvanta::industrial::test {

using Json = nlohmann::ordered_json;

// One row of a query, columns by label.
struct Row {
    db::ResultSet result;
    std::size_t index;
    std::string operator[](const std::string& label) const;
    bool isNull(const std::string& label) const;
};

// The whole road on loopback: a caller over HTTP, the server with its
// listener, the embedded demo ERP and the Protheus simulator.
class IndustrialRoad : public ::testing::Test {
protected:
    IndustrialRoad();
    ~IndustrialRoad() override;

    // GET /api/rest/TServicosIndustrial/<path> with the demo user's credentials.
    net::HttpResponse call(const std::string& path);

    // integracao_log rows of the Protheus resources, oldest first.
    std::vector<Row> logRows();
    Row resource(int id);
    // ID_DOCUMENTO/OPERACAO of the staged rows of PROTHEUS.PRODUTO or PROTHEUS.GRUPO.
    std::vector<std::string> staged(const std::string& table);
    void stageProduto(const std::string& id, const std::string& operacao, const std::string& descricao = "PRODUTO");
    void answer(const std::string& verb, int status, const std::string& body);

    host::TestRoad road{{.protheus = true}};
    sandbox::ProtheusSimulator& protheus = road.protheus();
    sandbox::DemoErp& erp = road.erp();
    host::ServerAssembly& container = road.container();
    web::HttpListener& listener = road.listener();
    net::HttpClient caller{net::HttpTimeouts{}};
};

}  // namespace molvanta::industrial::test
