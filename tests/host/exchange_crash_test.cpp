// The server killed (SIGKILL) after Protheus answered and before the ERP
// took the answer: the restarted server records the journaled answer and
// sends nothing again.
#include "server_process.h"
#include "test_sockets.h"

#include "db/embedded/embedded_driver.h"
#include "sandbox/demo_erp.h"
#include "sandbox/protheus_simulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace molvanta::host::test;
using namespace std::chrono_literals;
using molvanta::sandbox::DemoErp;

// Reads the whole file into a string. A file that does not exist yet gives an empty string, so
// polling before the journal is created simply finds no match.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(ExchangeCrash, AnAnswerJournaledBeforeAKillIsRecordedAfterTheRestartWithoutASecondSend) {
    // The accepted answer body the simulator returns; the test later expects to find it unchanged
    // in json_retorno.
    constexpr const char* aceito = R"({"idDocumento":"1001","mensagem":"Produto incluido"})";
    molvanta::sandbox::ProtheusSimulator protheus;
    protheus.setAnswer("SS_MATA010", "POST", {201, aceito});
    DemoErp erp;
    erp.setProtheusUrl(protheus.baseUrl());
    // The server's ERP writes wait behind this lock, taken from inside the
    // simulator's answer, until the server is killed.
    std::mutex mutex;
    // The first request opens a transaction on the demo ERP's owner session and keeps it in
    // holder. Any later request returns early, so only one transaction is ever held.
    std::unique_ptr<molvanta::db::EmbeddedSession> holder;
    protheus.onRequest([&](const molvanta::sandbox::RecordedRequest&) {
        std::lock_guard lock(mutex);
        if (holder) return;
        holder = erp.owner();
        holder->beginTransaction();
    });
    // Once the server has written the simulator's answer to this journal, it contains
    // "state":"answered"; the kill is timed by polling for that text.
    const auto journal = erp.folder() / "exchanges.journal";
    const std::string path = "/api/rest/TServicosIndustrial/Produto/1001/I";
    // The header line carries its own CRLF terminator.
    const std::string auth = "Authorization: " + DemoErp::basicAuthorization() + "\r\n";
    {
        const int port = freePort();
        ServerProcess server({"--headless", "--port", std::to_string(port), "--config", erp.configFile().string()});
        ASSERT_EQ(server.readLine(), "Listening on port " + std::to_string(port)) << server.stderrText();
        std::string cut;
        // The request runs on its own thread because the server blocks behind the held
        // transaction. cut keeps whatever came back before the kill.
        std::thread caller([&] { cut = httpGet(port, path, auth); });
        // If the answered state never shows up within 20 seconds, the kill happens anyway and the
        // assertions that follow report the failure.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (fileText(journal).find(R"("state":"answered")") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // SIGKILL gives the server no chance to finish the ERP write or reply. The test expects
        // exitCode to be -1 for a death by signal.
        server.signal(SIGKILL);
        EXPECT_EQ(server.exitCode(), -1);
        caller.join();
        EXPECT_FALSE(cut.starts_with("HTTP/1.0 200")) << cut;
    }
    {
        std::lock_guard lock(mutex);
        ASSERT_TRUE(holder);
        // Rolling back releases the lock, leaving the ERP as it was before the call. There is no
        // log row for 1001 and its PROTHEUS.PRODUTO row is still there.
        holder->rollback();
        holder.reset();
    }
    // Clearing the callback keeps requests from the restarted server from being held.
    protheus.onRequest({});
    EXPECT_TRUE(erp.query("SELECT situacao FROM vorteq_mat.integracao_log WHERE chave = '1001'").rows.empty());
    EXPECT_EQ(erp.query("SELECT operacao FROM PROTHEUS.PRODUTO WHERE id_documento = '1001'").rows.size(), 1u);

    const int port = freePort();
    ServerProcess restarted({"--headless", "--port", std::to_string(port), "--config", erp.configFile().string()});
    ASSERT_EQ(restarted.readLine(), "Listening on port " + std::to_string(port)) << restarted.stderrText();
    // The same request, sent to the restarted server, must succeed using the journaled answer.
    const auto retry = httpGet(port, path, auth);
    EXPECT_TRUE(retry.starts_with("HTTP/1.0 200")) << retry;
    EXPECT_NE(retry.find(R"("mensagem":"Produto incluido")"), std::string::npos) << retry;
    // Only the first call ever reached the simulator, so the retry was answered without a second
    // send.
    EXPECT_EQ(protheus.requests().size(), 1u);
    const auto log = erp.query("SELECT json_retorno, situacao FROM vorteq_mat.integracao_log WHERE chave = '1001'");
    ASSERT_EQ(log.rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(log.rows[0][0]), aceito);
    // The restarted server has recorded the answer and consumed the pending PROTHEUS.PRODUTO row.
    EXPECT_TRUE(erp.query("SELECT operacao FROM PROTHEUS.PRODUTO WHERE id_documento = '1001'").rows.empty());
    restarted.signal(SIGTERM);
    EXPECT_EQ(restarted.exitCode(), 0) << restarted.stderrText();
}

}  // namespace
