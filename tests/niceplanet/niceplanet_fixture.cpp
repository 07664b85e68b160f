/*
 * Prepares the shared world for the NicePlanet client tests. Once per suite, it makes TLS
 * certificates in a per-process temporary folder, registers the "data_base" database and installs
 * the statement catalogue, undoing all of that on teardown. Each test then sets a short HTTP read
 * timeout, stores the test password on the SMGEO row and gives it to the simulator. It also enters
 * the demo caller's context and builds a client on a fresh connection. The helpers read the
 * integration log and the simulator's requests, script answers, and look for leaked secrets.
 */
#include "tests/niceplanet/niceplanet_fixture.h"

#include "common/settings.h"
#include "common/text.h"
#include "db/database_registry.h"
#include "db/session_conventions.h"
#include "db/statement_catalogue.h"
#include "niceplanet/statement_list.h"

#include <unistd.h>

namespace molvanta::niceplanet::test {

namespace {

std::filesystem::path certificateFolder() {
    // Including the process id keeps the certificate folders of concurrent test processes apart.
    // The same name lets teardown remove exactly that folder.
    return std::filesystem::temp_directory_path() / ("molvanta-np-client-" + std::to_string(getpid()));
}

// The client runs its folder's statements and db/'s, nothing else.
const std::vector<const db::Statement*>& clientStatements() {
    // Built once, on first use: db/'s statements come first, then the client module's, as one list
    // handed to the catalogue.
    static const auto list = [] {
        std::vector<const db::Statement*> all;
        for (const db::StatementList part : {db::dbStatements(), statements()})
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    return list;
}

}  // namespace

void NicePlanetClientTest::SetUpTestSuite() {
    tls = sandbox::generateTestCertificates(certificateFolder());
    db::registerDatabase("data_base", db::copySessionCredentials);
    db::useCatalogue(clientStatements());
}

void NicePlanetClientTest::TearDownTestSuite() {
    // Undoes SetUpTestSuite: the catalogue is emptied before the database is unregistered, and the
    // certificate folder is deleted last.
    db::useCatalogue({});
    db::unregisterDatabase("data_base");
    std::filesystem::remove_all(certificateFolder());
}

NicePlanetClientTest::NicePlanetClientTest() {
    // A read timeout of "2" keeps a stalled answer from holding a test for long.
    writeIniValue(erp.configFile(), "HTTP", "ReadTimeout", "2");
    // The password is bound as a parameter rather than pasted into the SQL text.
    erp.execute(R"SQL(UPDATE vorteq_mat.integracao_api SET senha = :SENHA WHERE nome = 'SMGEO')SQL",
                {{"SENHA", std::string(senha)}});
    simulator.setCredentials("integracao@molvanta.example", senha, "molvanta");
    // The call context is entered before the client is built, so the client and its connection are
    // made inside it.
    scope = std::make_unique<CallContextScope>(sandbox::DemoErp::caller());
    client = newClient();
}

NicePlanetClientTest::~NicePlanetClientTest() {
    // The client was built on *dataBase, so it is destroyed first; the connection goes only after
    // that.
    client.reset();
    dataBase.reset();
}

std::unique_ptr<tNicePlanetAPI> NicePlanetClientTest::newClient() {
    // Any old client is dropped before dataBase is replaced, since it refers to the old
    // connection.
    client.reset();
    dataBase = db::connectionFor("data_base");
    return std::make_unique<tNicePlanetAPI>(*dataBase);
}

std::vector<LogRow> NicePlanetClientTest::logRows() {
    const auto result = erp.query(R"SQL(
SELECT id_integracao_recurso, identificador, chave, situacao, json_envio, json_retorno, mensagem_retorno,
       resolve_integracao, id_molvantaapi_contingencia
  FROM vorteq_mat.integracao_log ORDER BY id_integracao_log)SQL");
    std::vector<LogRow> rows;
    for (const auto& values : result.rows) {
        LogRow row;
        for (std::size_t i = 0; i < result.columns.size(); ++i)
            row[toLowerAscii(result.columns[i].label)] = db::Field(result.columns[i], values[i]).asString();
        rows.push_back(row);
    }
    return rows;
}

namespace {

// The newest of `all`; none fails the test instead of reading past the end.
template <class T>
T newest(const std::vector<T>& all, const char* none) {
    // An empty list fails the test and returns a default-constructed value.
    if (all.empty()) {
        ADD_FAILURE() << none;
        return {};
    }
    return all.back();
}

}  // namespace

sandbox::NicePlanetRequest NicePlanetClientTest::lastRequest() {
    return newest(requests(), "the simulator took no request");
}

LogRow NicePlanetClientTest::lastLogRow() { return newest(logRows(), "no row in the integration log"); }

void NicePlanetClientTest::expectNoSecretInTheLog() {
    auto secrets = simulator.issuedTokens();
    // The secrets are the password plus every token the simulator issued during this test.
    secrets.emplace_back(senha);
    for (const auto& row : logRows()) {
        for (const auto& [column, value] : row) {
            for (const auto& secret : secrets)
                EXPECT_EQ(value.find(secret), std::string::npos) << column << " holds a secret: " << value;
        }
    }
}

void NicePlanetClientTest::script(const std::string& method, const std::string& path, int status,
                                  const std::string& body) {
    // Replaces the simulator's answer for this method and path with the given status and body.
    simulator.setAnswer(method, path, sandbox::answerWith(status, body));
}

}  // namespace molvanta::niceplanet::test
