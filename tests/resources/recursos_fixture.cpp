/*
 * Implements the RecursosRoad fixture. Once per suite, test certificates are made in a temporary
 * folder named after the process id. For each test, a road is started whose server uses the test's
 * own tmp folder through TMPDIR. Tests drive the server through call() and answer(), read the ERP
 * through rows(), row() and logRows(), and script or inspect the simulator through script() and
 * exchanges(). The constructor sets TMPDIR before road.start(), and the destructor restores it
 * only after road.stop(), so the value never changes while the server's threads run.
 */
#include "tests/resources/recursos_fixture.h"

#include "common/settings.h"
#include "db/connection.h"

#include <cstdlib>
#include <unistd.h>

namespace molvanta::resources::test {

void RecursosRoad::SetUpTestSuite() {
    // The process id in the folder name keeps test processes running side by side from sharing or
    // deleting each other's certificates.
    certificates = std::filesystem::temp_directory_path() / ("molvanta-recursos-" + std::to_string(::getpid()));
    tls = sandbox::generateTestCertificates(certificates);
}

void RecursosRoad::TearDownTestSuite() { std::filesystem::remove_all(certificates); }

RecursosRoad::RecursosRoad() : tmp(erp.folder() / "tmp") {
    writeIniValue(erp.configFile(), "HTTP", "ReadTimeout", "15");  // ends a hung exchange; never reached when all is well
    std::filesystem::create_directories(tmp);
    // Set before the listener's threads start, restored after they end.
    if (const char* value = std::getenv("TMPDIR")) previousTmpdir_ = value;
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // The road starts last, once the ReadTimeout value and TMPDIR are in place, so the server
    // reads both when it starts.
    road.start();
}

RecursosRoad::~RecursosRoad() {
    road.stop();
    if (previousTmpdir_) ::setenv("TMPDIR", previousTmpdir_->c_str(), 1);
    else ::unsetenv("TMPDIR");
}

net::HttpResponse RecursosRoad::call(const std::string& path) {
    return caller.request("GET", road.url("/api/rest/TRecursos/" + path), "",
                          {{"Authorization", sandbox::DemoErp::basicAuthorization()}});
}

Json RecursosRoad::answer(const std::string& path) {
    const auto response = call(path);
    EXPECT_EQ(response.status, 200) << path << ": " << response.body;
    // Parsing with exceptions off turns a non-JSON body into a discarded value, which compares
    // unequal to any expected object instead of throwing.
    return Json::parse(response.body, nullptr, false);
}

std::vector<Row> RecursosRoad::rows(const std::string& sql, const db::NamedParams& params) {
    const auto result = erp.query(sql, params);
    std::vector<Row> found;
    for (const auto& values : result.rows) {
        Row row;
        for (std::size_t i = 0; i < values.size(); ++i) {
            const db::Field field(result.columns[i], values[i]);
            // Each value goes through db::Field, so numeric and date columns come back in their
            // string form, and NULL becomes nullopt rather than an empty string.
            row[result.columns[i].label] = field.isNull() ? std::nullopt : std::optional(field.asString());
        }
        found.push_back(std::move(row));
    }
    return found;
}

Row RecursosRoad::row(const std::string& sql, const db::NamedParams& params) {
    auto found = rows(sql, params);
    // Throws rather than asserting, so a query that matches zero rows or several rows stops the
    // test at once, and the message gives the count.
    if (found.size() != 1) throw std::runtime_error(std::to_string(found.size()) + " rows for " + sql);
    return found.front();
}

std::vector<Row> RecursosRoad::logRows() {
    // The (+) outer join keeps log rows whose resource id has no match; for those rows
    // NOME_RECURSO is NULL.
    return rows(R"SQL(
SELECT L.ID_INTEGRACAO_RECURSO, R.NOME_RECURSO, L.IDENTIFICADOR, L.CHAVE, L.SITUACAO, L.JSON_ENVIO, L.JSON_RETORNO,
       L.MENSAGEM_RETORNO
  FROM VORTEQ_MAT.INTEGRACAO_LOG L, VORTEQ_MAT.INTEGRACAO_RECURSO R
 WHERE R.ID_INTEGRACAO_RECURSO(+) = L.ID_INTEGRACAO_RECURSO
 ORDER BY L.ID_INTEGRACAO_LOG)SQL");
}

std::vector<sandbox::NicePlanetRequest> RecursosRoad::exchanges() {
    std::vector<sandbox::NicePlanetRequest> found;
    for (auto& request : niceplanet.requests())
        if (request.path != "/autenticacao") found.push_back(std::move(request));
    return found;
}

void RecursosRoad::script(const std::string& method, const std::string& path, int status, const std::string& body) {
    sandbox::NicePlanetAnswer scripted;
    scripted.status = status;
    scripted.body = body;
    // Replaces the simulator's answer for this method and path for the rest of the test.
    niceplanet.setAnswer(method, path, scripted);
}

}  // namespace molvanta::resources::test
