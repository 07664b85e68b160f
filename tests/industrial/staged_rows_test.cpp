// Simultaneous calls for one staged row, an exchange whose log cannot be
// written, and operation codes that only start like a staged one.
#include "industrial_fixture.h"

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
