// Several molvanta-server processes on one ERP database, as a plant runs
// them for availability: a staged row reaches Protheus once however the
// calls are spread over the instances, and a dead or stopping instance loses
// no row.
#include "db/connection.h"
#include "server_process.h"
#include "test_sockets.h"

#include "common/settings.h"
#include "db/embedded/embedded_driver.h"
#include "net/http_client.h"
#include "sandbox/demo_erp.h"
#include "sandbox/protheus_simulator.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

using namespace molvanta;
using namespace molvanta::host::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* naoLocalizado = "Log Finalizado.Registro temporário não localizado";

// What one call got: its status, or 0 when no answer came at all.
struct Answer {
    int status = 0;
    std::string body;
};

Answer get(int port, const std::string& path) {
    net::HttpClient client{net::HttpTimeouts{std::chrono::seconds(5), std::chrono::seconds(60)}};
    try {
        const auto response = client.request("GET", "http://127.0.0.1:" + std::to_string(port) + path, "",
                                             {{"Authorization", sandbox::DemoErp::basicAuthorization()}});
        return {response.status, response.body};
    } catch (const net::TransportError& e) {
        return {0, e.what()};
    }
}

std::string produto(const std::string& key) { return "/api/rest/TServicosIndustrial/Produto/" + key + "/I"; }

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Runs the calls at once, one thread each, and gives back their answers.
std::vector<Answer> inParallel(const std::vector<std::function<Answer()>>& calls) {
    std::vector<Answer> answers(calls.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < calls.size(); ++i) threads.emplace_back([&, i] { answers[i] = calls[i](); });
    for (auto& t : threads) t.join();
    return answers;
}

class SeveralInstances : public ::testing::Test {
protected:
    SeveralInstances() {
        erp.setProtheusUrl(protheus.baseUrl());
        writeIniValue(erp.configFile(), "Operations", "AccessLog", "0");  // nobody reads the children's output
    }

    // A server on a free port of its own, listening when this returns.
    std::pair<std::unique_ptr<ServerProcess>, int> startServer() {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const int port = freePort();
            auto server = std::make_unique<ServerProcess>(std::vector<std::string>{
                "--headless", "--port", std::to_string(port), "--config", erp.configFile().string()});
            if (server->readLine() == "Listening on port " + std::to_string(port)) return {std::move(server), port};
        }
        throw std::runtime_error("no server started");
    }

    void answerSlowly(std::chrono::milliseconds delay) {
        sandbox::ScriptedAnswer slow;
        slow.delay = delay;
        protheus.setAnswer("*", "POST", slow);
    }

    void stage(const std::string& key) {
        erp.execute(R"SQL(
INSERT INTO PROTHEUS.PRODUTO (ID_DOCUMENTO, OPERACAO, FILIAL, B1_COD, B1_DESC, B1_TIPO, B1_UM, B1_LOCPAD, B1_GRUPO, B1_POSIPI)
VALUES (:ID, 'I', '01', :ID, 'PRODUTO', 'PA', 'KG', '01', '0401', '02013000')
)SQL",
                    {{"ID", key}});
    }

    bool isStaged(const std::string& key) {
        return !erp.query("SELECT 1 FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = :ID AND OPERACAO = 'I'", {{"ID", key}})
                    .rows.empty();
    }

    // How often Protheus received the document of a key.
    int received(const std::string& key) {
        int count = 0;
        for (const auto& request : protheus.requests())
            if (nlohmann::json::parse(request.body).value("idDocumento", "") == key) ++count;
        return count;
    }

    // Log rows of a key that record a document sent (not "nothing staged").
    int loggedSends(const std::string& key) {
        int count = 0;
        for (const auto& row :
             erp.query("SELECT json_retorno FROM vorteq_mat.integracao_log WHERE chave = :K", {{"K", key}}).rows)
            if (!std::holds_alternative<std::string>(row[0]) || std::get<std::string>(row[0]) != naoLocalizado)
                ++count;
        return count;
    }

    sandbox::ProtheusSimulator protheus;
    sandbox::DemoErp erp;
};

TEST_F(SeveralInstances, CallsForOneRowSplitOverTwoProcessesSendItOnce) {
    answerSlowly(300ms);  // the first exchange is still open when the others arrive
    auto [one, onePort] = startServer();
    auto [two, twoPort] = startServer();
    std::vector<std::function<Answer()>> calls;
    for (int i = 0; i < 20; ++i) calls.push_back([port = i % 2 ? onePort : twoPort] { return get(port, produto("1001")); });

    for (const auto& answer : inParallel(calls)) EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(received("1001"), 1);
    EXPECT_EQ(loggedSends("1001"), 1);
    const auto logged = erp.query("SELECT COUNT(*) FROM vorteq_mat.integracao_log WHERE chave = '1001'");
    EXPECT_EQ(db::Field(logged.columns.at(0), logged.rows.at(0).at(0)).asInteger(), 20)
        << "every call is logged, the later ones as nothing staged";
    EXPECT_FALSE(isStaged("1001"));
}

// The holder dies while Protheus has its document: the database lock goes
// with it, the waiting instance sends the row again (at least once) and logs
// and deletes it.
TEST_F(SeveralInstances, AHolderKilledWhileWaitingForProtheusLeavesTheRowToTheOther) {
    answerSlowly(1500ms);
    auto [holder, holderPort] = startServer();
    auto [other, otherPort] = startServer();
    std::thread killed([port = holderPort] { get(port, produto("1001")); });
    ASSERT_TRUE(waitFor([&] { return !protheus.requests().empty(); }));
    Answer waited;
    std::thread waiting([&, port = otherPort] { waited = get(port, produto("1001")); });
    std::this_thread::sleep_for(300ms);  // lets the other call reach the lock
    holder->signal(SIGKILL);
    EXPECT_EQ(holder->exitCode(), -1);
    waiting.join();
    killed.join();

    EXPECT_EQ(waited.status, 200) << waited.body;
    EXPECT_NE(waited.body.find("SS_MATA010"), std::string::npos) << waited.body;
    EXPECT_EQ(received("1001"), 2) << "sent by the dead holder and once more by the other";
    EXPECT_EQ(loggedSends("1001"), 1);
    EXPECT_FALSE(isStaged("1001"));
}

// A burst over several rows with one instance killed in its middle, then
// the ERP's next round: row by row, whatever reached Protheus is logged and
// gone from staging, and no row went out more than once per instance.
TEST_F(SeveralInstances, AKillInTheMiddleOfABurstLosesNoRow) {
    answerSlowly(150ms);
    std::vector<std::string> keys;
    for (int k = 0; k < 8; ++k) {
        keys.push_back("K" + std::to_string(k));
        stage(keys.back());
    }
    auto [victim, victimPort] = startServer();
    auto [survivor, survivorPort] = startServer();
    std::vector<std::function<Answer()>> calls;
    for (int round = 0; round < 3; ++round)
        for (std::size_t k = 0; k < keys.size(); ++k)
            calls.push_back([path = produto(keys[k]), port = (k + round) % 2 ? victimPort : survivorPort] {
                return get(port, path);
            });
    std::thread killer([&, &victim = victim] {
        waitFor([&] { return protheus.requests().size() >= 3; });
        victim->signal(SIGKILL);
    });
    const auto answers = inParallel(calls);
    killer.join();
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i].status != 0) {
            EXPECT_EQ(answers[i].status, 200) << answers[i].body;
        }
    }

    // The ERP calls again for whatever did not go through.
    for (const auto& key : keys) EXPECT_EQ(get(survivorPort, produto(key)).status, 200);
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_GE(received(key), 1);
        EXPECT_LE(received(key), 2);
        EXPECT_EQ(loggedSends(key), 1);
        EXPECT_FALSE(isStaged(key));
    }
}

// The packaged HAProxy configuration in front of two instances.
class BehindTheBalancer : public SeveralInstances {
protected:
    void SetUp() override {
        haproxy_ = findHaproxy();
        if (haproxy_.empty()) GTEST_SKIP() << "haproxy is not installed";
        writeIniValue(erp.configFile(), "Server", "TrustedProxies", "127.0.0.1");  // the balancer's PROXY header
        std::tie(one, onePort) = startServer();
        std::tie(two, twoPort) = startServer();
        startBalancer();
    }

    static std::string findHaproxy() {
        for (const char* path : {"/usr/sbin/haproxy", "/usr/bin/haproxy", "/usr/local/sbin/haproxy"})
            if (::access(path, X_OK) == 0) return path;
        return {};
    }

    // The packaged file with the test's addresses, without its TLS frontend
    // (no certificate here) and no log lines (nobody reads the balancer's
    // output).
    std::string configuration(int port) const {
        std::ifstream packaged(MOLVANTA_HAPROXY_CFG);
        std::ostringstream out;
        // The address after a line's leading words, e.g. "    bind :8080".
        const auto address = [](std::string& line, const std::string& words, int port) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("^(\\s*" + words + " )\\S+")))
                line = m[1].str() + "127.0.0.1:" + std::to_string(port) + m.suffix().str();
        };
        for (std::string line; std::getline(packaged, line);) {
            if (std::regex_search(line, std::regex(R"(^\s*log\s|^\s*bind\s.*\sssl\s)"))) continue;
            address(line, "bind", port);
            address(line, "server molvanta1", onePort);
            address(line, "server molvanta2", twoPort);
            out << line << "\n";
        }
        return out.str();
    }

    void startBalancer() {
        const auto file = erp.folder() / "haproxy.cfg";
        for (int attempt = 0; attempt < 10; ++attempt) {
            lbPort = freePort();
            std::ofstream(file) << configuration(lbPort);
            balancer = std::make_unique<ChildProcess>(haproxy_, std::vector<std::string>{"-db", "-f", file.string()});
            if (waitFor([&] { return get(lbPort, "/health").status == 200; }, 10s)) return;
            balancer.reset();
        }
        FAIL() << "haproxy did not start";
    }

    std::string haproxy_;
    std::unique_ptr<ServerProcess> one, two;
    int onePort = 0, twoPort = 0, lbPort = 0;
    std::unique_ptr<ChildProcess> balancer;
};

TEST_F(BehindTheBalancer, ParallelCallsForOneRowSendItOnce) {
    answerSlowly(300ms);
    std::vector<std::function<Answer()>> calls(20, [&] { return get(lbPort, produto("1001")); });
    for (const auto& answer : inParallel(calls)) EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_EQ(received("1001"), 1);
    EXPECT_EQ(loggedSends("1001"), 1);
    EXPECT_FALSE(isStaged("1001"));
}

// One instance stops (SIGTERM) in the middle of a stream of calls: the calls
// it holds finish, the balancer takes the new ones to the other instance,
// and every caller gets an answer (a 5xx at worst, which the ERP retries).
TEST_F(BehindTheBalancer, AnInstanceStoppedUnderLoadLeavesNoCallUnanswered) {
    answerSlowly(50ms);
    std::vector<std::string> keys;
    for (int k = 0; k < 40; ++k) {
        keys.push_back("S" + std::to_string(k));
        stage(keys.back());
    }
    std::atomic<std::size_t> next{0}, done{0};
    std::vector<Answer> answers(keys.size() * 2);
    std::vector<std::thread> callers;
    for (int c = 0; c < 6; ++c) {
        callers.emplace_back([&] {
            for (std::size_t i; (i = next++) < answers.size();) {
                answers[i] = get(lbPort, produto(keys[i % keys.size()]));
                ++done;
            }
        });
    }
    ASSERT_TRUE(waitFor([&] { return done >= answers.size() / 4; }, 60s));
    one->signal(SIGTERM);
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(one->exitCode(), 0);

    int answered = 0;
    for (const auto& answer : answers) {
        EXPECT_NE(answer.status, 0) << "no answer: " << answer.body;
        if (answer.status == 200) ++answered;
        else EXPECT_TRUE(answer.status == 502 || answer.status == 503 || answer.status == 504) << answer.status;
    }
    EXPECT_GT(answered, static_cast<int>(answers.size()) / 2);
    // The ERP's next round sends whatever is still staged.
    for (const auto& key : keys) EXPECT_EQ(get(lbPort, produto(key)).status, 200) << key;
    for (const auto& key : keys) {
        SCOPED_TRACE(key);
        EXPECT_EQ(received(key), 1);
        EXPECT_EQ(loggedSends(key), 1);
        EXPECT_FALSE(isStaged(key));
    }
}

}  // namespace
