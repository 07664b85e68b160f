// Simultaneous calls for one staged row, an exchange whose log cannot be
// written, and operation codes that only start like a staged one.
#include "industrial_fixture.h"

#include "common/settings.h"
#include "db/connection.h"
#include "db/embedded/embedded_driver.h"
#include "industrial/staged_rows_lock.h"

#include <chrono>
#include <thread>

namespace molvanta::industrial::test {
namespace {

using namespace std::chrono_literals;

class StagedRows : public IndustrialRoad {
protected:
    // Twelve callers at once, taking turns over `paths` that all read one staged row.
    void expectSentOnce(const std::vector<std::string>& paths, const char* table, const std::string& row);
};

constexpr const char* naoLocalizado = "Log Finalizado.Registro temporário não localizado";

void StagedRows::expectSentOnce(const std::vector<std::string>& paths, const char* table, const std::string& row) {
    sandbox::ScriptedAnswer slow;
    slow.delay = 50ms;  // keeps the first exchange open while the others arrive
    protheus.setAnswer("*", "POST", slow);
    constexpr int callers = 12;
    std::vector<int> statuses(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&, i] {
            const std::string url = "http://127.0.0.1:" + std::to_string(listener.boundPort()) +
                                    "/api/rest/TServicosIndustrial/" + paths[i % paths.size()];
            net::HttpClient own{net::HttpTimeouts{}};
            statuses[i] = own.request("GET", url, "", {{"Authorization", sandbox::DemoErp::basicAuthorization()}}).status;
        });
    }
    for (auto& thread : threads) thread.join();

    for (const int status : statuses) EXPECT_EQ(status, 200);
    EXPECT_EQ(protheus.requests().size(), 1u);
    const auto log = logRows();
    ASSERT_EQ(log.size(), static_cast<std::size_t>(callers));
    int sent = 0;
    for (const auto& entry : log) {
        EXPECT_EQ(entry["SITUACAO"], "Integração Concluida");
        if (entry["JSON_RETORNO"] != naoLocalizado) ++sent;
    }
    EXPECT_EQ(sent, 1);
    const auto left = staged(table);
    EXPECT_EQ(std::find(left.begin(), left.end(), row), left.end());
}

TEST_F(StagedRows, SimultaneousCallsSendTheRowOnce) { expectSentOnce({"Produto/1001/I"}, "PRODUTO", "1001/I"); }

// Families are staged with the groups: a Grupo and a Familia call for one
// key read the same row.
TEST_F(StagedRows, SimultaneousGroupAndFamilyCallsSendTheirSharedRowOnce) {
    expectSentOnce({"Grupo/3001/I", "Familia/3001/I"}, "GRUPO", "3001/I");
}

// Protheus took the document, but the log cannot be written: the staging
// row stays, so the next call sends it again instead of losing it.
TEST_F(StagedRows, DeletionIsUndoneWhenItsLogRowsCannotBeWritten) {
    erp.execute(R"SQL(DELETE FROM ora_sequence WHERE LOWER(name) = 'vorteq_mat.sq_integracao_log')SQL");
    const auto response = call("Produto/1001/I");

    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(Json::parse(response.body)["error"], "Sequence vorteq_mat.sq_integracao_log não existe!");
    EXPECT_EQ(protheus.requests().size(), 1u);
    EXPECT_TRUE(logRows().empty());
    const auto left = staged("PRODUTO");
    EXPECT_NE(std::find(left.begin(), left.end(), "1001/I"), left.end());
}

// Another instance holds the rows' lock in the database (here: a session of
// the test): the call waits LockTimeout, answers an error and touches
// nothing; once the lock is given back the row goes out.
TEST_F(StagedRows, RowsHeldByAnotherInstanceAreLeftAloneUntilItsLockIsGone) {
    writeIniValue(erp.configFile(), "Industrial", "LockTimeout", "1");
    db::Connection none{nullptr};
    db::Query produto(none, db::AdHocSql(""));
    produto.setParam("OPERACAO", std::string("I"));
    produto.setParam("ID_PRODUTO", std::string("1001"));
    const auto id = DatabaseRowsLock::lockIdOf(StagedRowsLock::keyOf("Produto", produto, "I"));
    const auto otherInstance = erp.owner();
    const auto lockCall = [&](const char* sql) {
        const auto result = otherInstance->query(sql, {{"ID", id}});
        return db::Field(result.columns.at(0), result.rows.at(0).at(0)).asInteger();
    };
    ASSERT_EQ(lockCall("SELECT DBMS_LOCK.REQUEST(id => :ID, timeout => 0) FROM DUAL"), 0);

    const auto refused = call("Produto/1001/I");
    EXPECT_EQ(refused.status, 500);
    EXPECT_NE(Json::parse(refused.body)["error"].get<std::string>().find("Tempo de espera esgotado (1 s)"),
              std::string::npos)
        << refused.body;
    EXPECT_TRUE(protheus.requests().empty());
    EXPECT_TRUE(logRows().empty());
    const auto left = staged("PRODUTO");
    EXPECT_NE(std::find(left.begin(), left.end(), "1001/I"), left.end());
    EXPECT_EQ(call("Produto/1002/I").status, 200) << "other rows are not held";

    ASSERT_EQ(lockCall("SELECT DBMS_LOCK.RELEASE(:ID) FROM DUAL"), 0);
    EXPECT_EQ(call("Produto/1001/I").status, 200);
    EXPECT_EQ(protheus.requests().size(), 2u);
    EXPECT_EQ(lockCall("SELECT DBMS_LOCK.REQUEST(id => :ID, timeout => 0) FROM DUAL"), 0)
        << "the call released its lock";
}

// Threads of one process wait for each other within the same time limit.
TEST_F(StagedRows, ACallQueuedInTheProcessPastLockTimeoutAnswersAndSendsNothing) {
    writeIniValue(erp.configFile(), "Industrial", "LockTimeout", "1");
    sandbox::ScriptedAnswer slow;
    slow.delay = 2500ms;
    protheus.setAnswer("*", "POST", slow);
    std::thread first([&] { EXPECT_EQ(call("Produto/1001/I").status, 200); });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (protheus.requests().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);

    net::HttpClient second{net::HttpTimeouts{}};
    const auto refused = second.request(
        "GET", "http://127.0.0.1:" + std::to_string(listener.boundPort()) + "/api/rest/TServicosIndustrial/Produto/1001/I",
        "", {{"Authorization", sandbox::DemoErp::basicAuthorization()}});
    first.join();
    EXPECT_EQ(refused.status, 500);
    EXPECT_NE(refused.body.find("Tempo de espera esgotado"), std::string::npos) << refused.body;
    EXPECT_EQ(protheus.requests().size(), 1u);
    EXPECT_EQ(logRows().size(), 1u);
}

TEST_F(StagedRows, ACodeThatOnlyStartsLikeAStagedOneDeletesNothing) {
    for (const char* path : {"Produto/1001/IX", "Produto/1003/UPDATE", "Grupo/2001/II"}) {
        const auto before = std::make_pair(staged("PRODUTO"), staged("GRUPO"));
        const auto response = call(path);
        EXPECT_EQ(response.status, 200) << path;
        EXPECT_EQ(response.body, "null") << path;
        EXPECT_EQ(std::make_pair(staged("PRODUTO"), staged("GRUPO")), before) << path;
        EXPECT_EQ(logRows().back()["JSON_RETORNO"], naoLocalizado) << path;
    }
    EXPECT_TRUE(protheus.requests().empty());
}

}  // namespace
}  // namespace molvanta::industrial::test
