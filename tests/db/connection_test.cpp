// The connection layer as the server classes use it: handlers, session
// conventions, queries and fields, the named database and the log module.
#include "tests/common/scoped_config_file.h"
#include "sandbox/demo_erp.h"
#include "tests/db/rows_text.h"

#include "common/call_context.h"
#include "db/connection.h"
#include "db/connection_pool.h"
#include "db/database_errors.h"
#include "db/database_registry.h"
#include "db/embedded/embedded_driver.h"
#include "db/odbc_driver.h"
#include "db/session_conventions.h"
#include "niceplanet/integration_log_module.h"

#include <gtest/gtest.h>


namespace molvanta::db::test {
namespace {

using sandbox::DemoErp;

// Each test gets a demo embedded database and a config.ini of its own that points DEMO at that
// database with the demo's role password. TearDown lifts any statement catalogue a test set.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { writeConfig(db.rolePassword()); }
    void TearDown() override { useCatalogue({}); }

    // more is appended after RolePassword, so its lines land in the [Database] section.
    void writeConfig(const std::string& rolePassword, const std::string& more = {}) {
        ini.write("[Server]\nDatabase=DEMO\n[Database]\nEngine=embedded\nDataFolder=" + db.folder().string() +
                  "\nRolePassword=" + rolePassword + "\n" + more);
    }

    // A connection wired as the server classes wire theirs.
    std::unique_ptr<Connection> erpConnection() {
        auto c = std::make_unique<Connection>();
        // beforeConnect takes the login from the thread's call context, which the
        // missing-credentials test shows being refused without one. afterConnect runs the role
        // statement with the configured RolePassword.
        c->beforeConnect = copySessionCredentials;
        c->afterConnect = enableErpRole;
        return c;
    }

    DemoErp db;
    const molvanta::test::ScopedConfigFile ini;
    std::string password = DemoErp::password;
    // The login a signed-in caller's calls carry.
    const CallContext session{.database = DemoErp::database, .user = "molvanta", .password = [this] { return password; }};
};

TEST_F(ConnectionTest, QueryConnectsWithTheSessionCredentialsAndEnablesTheRole) {
    const CallContextScope scope(session);
    auto connection = erpConnection();
    Query q(*connection, AdHocSql("SELECT nome, url FROM vorteq_mat.integracao_api WHERE id_integracao_api = :ID"));
    // The parameter is set as id while the SQL names :ID, and fieldByName finds NOME by Nome, so
    // both lookups ignore case.
    q.setParam("id", std::int64_t{1});
    q.open();
    // The query opened the connection on demand, and userName comes from the call context.
    EXPECT_TRUE(connection->connected());
    EXPECT_EQ(connection->userName(), "molvanta");
    EXPECT_EQ(q.fieldByName("Nome").asString(), "SMGEO");
}

TEST_F(ConnectionTest, AWrongRolePasswordFailsWithoutShowingIt) {
    writeConfig("SegredoErrado42");
    const CallContextScope scope(session);
    auto connection = erpConnection();
    try {
        connection->open();
        FAIL() << "the role statement must fail";
    } catch (const DatabaseError& e) {
        // The error must carry the engine's code but not the rejected password. The failed role
        // statement leaves the connection closed.
        EXPECT_EQ(std::string(e.what()).find("SegredoErrado42"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("ORA-01979"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(connection->connected());
}

TEST_F(ConnectionTest, MissingSessionOrCredentialsAreRefusedBeforeConnecting) {
    EXPECT_THROW(erpConnection()->open(), DatabaseError);  // no session on this thread
    password = "";
    const CallContextScope scope(session);
    // An empty password, and one other than the demo's, are both refused with DatabaseError.
    EXPECT_THROW(erpConnection()->open(), DatabaseError);
    password = "outra";
    EXPECT_THROW(erpConnection()->open(), DatabaseError);
}

TEST_F(ConnectionTest, FieldsAreReadByLabelTypeAndPosition) {
    const CallContextScope scope(session);
    auto connection = erpConnection();
    Query q(*connection, AdHocSql(R"(SELECT R.ID_INTEGRACAO_RECURSO, AP.ID_INTEGRACAO_API, A.ID_INTEGRACAO_API, a.id_integracao_api "idApi",
       AP.NOME, 12.50 valor, TO_DATE('2024-01-05', 'YYYY-MM-DD') dia, NULL nada
  FROM VORTEQ_MAT.INTEGRACAO_RECURSO R, VORTEQ_MAT.INTEGRACAO_API A, VORTEQ_MAT.INTEGRACAO_API AP
 WHERE R.ID_INTEGRACAO_API = AP.ID_INTEGRACAO_API AND A.ID_INTEGRACAO_API = AP.ID_INTEGRACAO_API
   AND R.ID_INTEGRACAO_RECURSO IN (1, 2) ORDER BY 1)"));
    q.open();
    std::vector<std::string> labels;
    // A repeated label gets a _1 suffix, a quoted alias keeps its case, and unquoted names come
    // back in upper case.
    for (std::size_t i = 0; i < q.fieldCount(); ++i) labels.push_back(q.field(i).name());
    EXPECT_EQ(labels, (std::vector<std::string>{"ID_INTEGRACAO_RECURSO", "ID_INTEGRACAO_API", "ID_INTEGRACAO_API_1",
                                                "idApi", "NOME", "VALOR", "DIA", "NADA"}));
    EXPECT_EQ(q.recordCount(), 2u);
    EXPECT_EQ(q.fieldByName("id_integracao_recurso").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("valor").type(), FieldType::Decimal);
    // 12.50 reads back as the text 12.5, a date formats as day/month/year, and NULL reads as empty
    // text.
    EXPECT_EQ(q.fieldByName("valor").asString(), "12.5");
    EXPECT_EQ(q.fieldByName("dia").type(), FieldType::DateTime);
    EXPECT_EQ(q.fieldByName("dia").asString(), "05/01/2024");
    EXPECT_TRUE(q.fieldByName("nada").isNull());
    EXPECT_EQ(q.fieldByName("nada").asString(), "");
    // An unknown name throws rather than giving a NULL field.
    EXPECT_THROW(q.fieldByName("nao_existe"), DatabaseError);
    q.next();
    EXPECT_EQ(q.fieldByName("ID_INTEGRACAO_RECURSO").asInteger(), 2);
    q.next();
    EXPECT_TRUE(q.eof());
    EXPECT_TRUE(q.fieldByName("NOME").isNull());  // past the end every field is NULL
}

// Under a catalogue, a statement left out of it cannot run, by Query or by
// the connection itself, and the refusal names it; lifted, it runs again.
TEST_F(ConnectionTest, UnderACatalogueOnlyItsStatementsRun) {
    // Each statement carries a name and a dotted key, and the refusal message quotes both.
    static constexpr Statement listed{"qListed", "test.listed", "SELECT nome FROM vorteq_mat.integracao_api"};
    static constexpr Statement unlisted{"qUnlisted", "test.unlisted", "SELECT url FROM vorteq_mat.integracao_api"};
    // roleStatement is listed alongside, so the role set-up on a new session is not refused under
    // the catalogue.
    static constexpr const Statement* catalogue[] = {&roleStatement, &listed};
    const CallContextScope scope(session);
    auto connection = erpConnection();
    useCatalogue(catalogue);
    EXPECT_FALSE(connection->query(listed).rows.empty());
    try {
        Query(*connection, unlisted).open();
        ADD_FAILURE() << "an unlisted statement ran";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Statement qUnlisted (test.unlisted) is missing from the statement catalogue");
    }
    // The connection's own execute is checked against the catalogue as well, not only Query.
    EXPECT_THROW(connection->execute(unlisted), std::logic_error);
    useCatalogue({});
    EXPECT_FALSE(connection->query(unlisted).rows.empty());
}

TEST_F(ConnectionTest, TheLogModuleWritesThroughTheNamedDatabase) {
    // Names match regardless of case, so registering DATA_BASE is refused and the first
    // registration stays.
    ASSERT_TRUE(registerDatabase("data_base", copySessionCredentials));
    EXPECT_FALSE(registerDatabase("DATA_BASE", [](Connection&) {}));  // the first registration stays
    const CallContextScope scope(session);
    {
        // The module's insert goes through the database registered as data_base. The row is then
        // checked through the demo's owner connection.
        niceplanet::TDMMolvantaAPI dm;
        for (const auto* name : {"p_identificador", "p_chave", "p_situacao", "p_jsonenvio", "p_jsonretorno", "p_mensagemretorno"})
            dm.Q_InsereLog.setParam(name, std::string("v"));
        // Bound as the double 3.0, it reads back from the table as 3.
        dm.Q_InsereLog.setParam("p_id_integracao_recurso", 3.0);
        dm.Q_InsereLog.setParam("p_resolve_pendencia", std::int64_t{0});
        dm.Q_InsereLog.setParam("p_id_molvantaapi_contingencia", std::int64_t{0});
        dm.Q_InsereLog.execute();
    }
    unregisterDatabase("data_base");
    EXPECT_EQ(rowsText(db.owner()->query("SELECT id_integracao_recurso, chave FROM vorteq_mat.integracao_log", {})), "3|v");
    // Once the name is unregistered, building the module throws.
    EXPECT_THROW(niceplanet::TDMMolvantaAPI(), DatabaseError);
}

TEST_F(ConnectionTest, TheEmbeddedEngineWaitsForALockAsLongAsQueryTimeout) {
    // QueryTimeout=1 lands under [Database], and the embedded engine uses it as its wait for a
    // lock.
    writeConfig(db.rolePassword(), "QueryTimeout=1\n");
    const CallContextScope scope(session);
    auto holder = erpConnection();
    // holder's open transaction keeps the write lock, so waiter's transaction must give up after
    // about 1 s.
    Transaction held(*holder);
    auto waiter = erpConnection();
    const auto started = std::chrono::steady_clock::now();
    try {
        Transaction blocked(*waiter);
        FAIL() << "a second writer got the database";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("database is locked"), std::string::npos) << e.what();
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    // The 900 ms lower bound leaves slack for the timer.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));  // not the 30 s default
}

TEST_F(ConnectionTest, TheEngineComesFromConfigIni) {
    // Engine=embedded gives the embedded driver. A config with no Engine gives ODBC wrapped in
    // PooledDriver. An unknown engine name throws.
    EXPECT_NE(dynamic_cast<EmbeddedDriver*>(configuredDriver().get()), nullptr);
    ini.write("[Server]\nDatabase=PLANTA\n");
    EXPECT_NE(dynamic_cast<PooledDriver*>(configuredDriver().get()), nullptr);  // ODBC, through the pool
    ini.write("[Database]\nEngine=mysql\n");
    EXPECT_THROW(configuredDriver(), DatabaseError);
}

// Engines besides ODBC are the linking program's to register, by name in any case.
TEST_F(ConnectionTest, AnEngineIsTheOneItsProgramRegistered) {
    const auto registered = std::make_shared<EmbeddedDriver>(db.folder());
    registerEngine("Stand-In", [registered] { return registered; });
    ini.write("[Database]\nEngine=stand-in\n");
    EXPECT_EQ(configuredDriver(), registered);
    ini.write("[Database]\nEngine=STAND-IN\n");
    EXPECT_EQ(configuredDriver(), registered);
}

}  // namespace
}  // namespace molvanta::db::test
