// The database fails between Protheus's answer and the ERP's writes: what
// the caller is told, the log row once the database is back, and how often
// the simulator saw the document over the following calls.
#include "industrial_fixture.h"

#include "common/settings.h"
#include "db/embedded/embedded_driver.h"
#include "exchange/book.h"

#include <gmock/gmock.h>

#include <memory>

namespace molvanta::industrial::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* abateAceito = R"({"idDocumento":"4711","mensagem":"Abate incluido","numero":"AB-99"})";
constexpr const char* produtoAceito = R"({"idDocumento":"1001","mensagem":"Produto incluido","codigo":"91001"})";

class ExchangeRoad : public IndustrialRoad {
protected:
    ExchangeRoad() {
        writeIniValue(erp.configFile(), "Database", "QueryTimeout", "1");
        answer("POST", 201, "");
        protheus.setAnswer("SS_ABATE", "POST", {201, abateAceito});
        protheus.setAnswer("SS_MATA010", "POST", {201, produtoAceito});
    }
    ~ExchangeRoad() override { releaseLock(); }

    // From inside the simulator's answer, another connection takes the
    // database's write lock and keeps it until releaseLock().
    void holdLockWhileAnswering() {
        protheus.onRequest([this](const sandbox::RecordedRequest&) {
            std::lock_guard lock(mutex_);
            if (holder_) return;
            holder_ = erp.owner();
            holder_->beginTransaction();
        });
    }
    void releaseLock() {
        protheus.onRequest({});
        std::lock_guard lock(mutex_);
        if (holder_) holder_->rollback();
        holder_.reset();
    }
    std::size_t sent(const std::string& service) {
        std::size_t count = 0;
        for (const auto& r : protheus.requests()) count += r.service() == service;
        return count;
    }
    static std::string error(const net::HttpResponse& response) {
        return Json::parse(response.body).value("error", std::string());
    }

    std::mutex mutex_;
    std::unique_ptr<db::EmbeddedSession> holder_;
};

TEST_F(ExchangeRoad, ALockedDatabaseAfterTheAnswerIsToldPlainlyAndRecordedByTheReplay) {
    holdLockWhileAnswering();
    const auto failed = call("Abate/4711/I");
    releaseLock();

    EXPECT_EQ(failed.status, 500);
    const auto told = error(failed);
    EXPECT_THAT(told, HasSubstr("O Protheus aceitou o documento (Abate 4711, status 201; idDocumento: 4711, "
                                "mensagem: Abate incluido, numero: AB-99)"));
    EXPECT_THAT(told, HasSubstr("quando o banco de dados responder"));
    EXPECT_THAT(told, HasSubstr("Troca "));
    EXPECT_THAT(told, Not(::testing::StartsWith("database is locked")));
    EXPECT_TRUE(logRows().empty());
    auto& book = exchange::Book::current();
    ASSERT_EQ(book.unrecordedCount(), 1u);
    EXPECT_THAT(told, HasSubstr(book.unrecorded()[0].exchange.id));

    EXPECT_EQ(book.replay(), 0u);
    const auto log = logRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["SITUACAO"], "Integração Concluida");
    EXPECT_EQ(log[0]["JSON_RETORNO"], abateAceito);
    EXPECT_EQ(log[0]["CHAVE"], "4711");

    // The job saw an error and retries: it gets the recorded answer, and
    // Protheus does not book the slaughter twice.
    const auto retry = call("Abate/4711/I");
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(Json::parse(retry.body), Json::parse(abateAceito));
    EXPECT_EQ(sent("SS_ABATE"), 1u);
    EXPECT_EQ(logRows().size(), 1u);

    // The caller has been told now: the next call is a new exchange.
    EXPECT_EQ(call("Abate/4711/I").status, 200);
    EXPECT_EQ(sent("SS_ABATE"), 2u);
    EXPECT_EQ(logRows().size(), 2u);
}

TEST_F(ExchangeRoad, ARetryBeforeTheReplayRecordsTheJournaledAnswerInsteadOfSending) {
    holdLockWhileAnswering();
    const auto failed = call("Produto/1001/I");
    releaseLock();
    EXPECT_EQ(failed.status, 500);
    EXPECT_THAT(error(failed), HasSubstr("O Protheus aceitou o documento (Produto 1001"));
    EXPECT_THAT(staged("PRODUTO"), ::testing::Contains("1001/I"));

    const auto retry = call("Produto/1001/I");
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(Json::parse(retry.body), Json::parse(produtoAceito));
    EXPECT_EQ(sent("SS_MATA010"), 1u);
    const auto log = logRows();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["JSON_RETORNO"], produtoAceito);
    EXPECT_THAT(staged("PRODUTO"), Not(::testing::Contains("1001/I")));
    EXPECT_EQ(exchange::Book::current().unrecordedCount(), 0u);
}

// While the ERP still cannot take the answer, a retry is told the same and
// nothing goes out.
TEST_F(ExchangeRoad, ARetryWhileTheDatabaseIsStillLockedSendsNothing) {
    holdLockWhileAnswering();
    const auto failed = call("Abate/4711/I");
    const auto retry = call("Abate/4711/I");
    releaseLock();
    EXPECT_EQ(retry.status, 500);
    EXPECT_THAT(error(retry), HasSubstr("O Protheus aceitou o documento (Abate 4711"));
    EXPECT_EQ(sent("SS_ABATE"), 1u);
    EXPECT_EQ(exchange::Book::current().replay(), 0u);
    EXPECT_EQ(logRows().size(), 1u);
}

}  // namespace
}  // namespace molvanta::industrial::test

namespace molvanta::industrial::test {
namespace {

// A second instance sharing the ERP is called while the first holds the
// answer unrecorded: it sends nothing and names the first.
TEST_F(ExchangeRoad, AnotherInstanceDoesNotSendWhatTheFirstHoldsUnrecorded) {
    holdLockWhileAnswering();
    ASSERT_EQ(call("Abate/4711/I").status, 500);
    releaseLock();
    auto& first = exchange::Book::current();
    const auto id = first.unrecorded().at(0).exchange.id;

    auto options = exchange::BookOptions::fromConfig();
    options.journalFile = erp.folder() / "second" / "exchanges.journal";
    options.instance = "segunda-instancia";
    {
        exchange::Book second(options);
        const exchange::Book::Scope scope(second);
        const auto refused = call("Abate/4711/I");
        EXPECT_EQ(refused.status, 429);
        EXPECT_THAT(error(refused), HasSubstr("em andamento na instância " + first.instance()));
        EXPECT_THAT(error(refused), HasSubstr(id));
        EXPECT_EQ(sent("SS_ABATE"), 1u);
    }
    // The first records it; the retry, at the second, gets the recorded answer.
    EXPECT_EQ(first.replay(), 0u);
    {
        exchange::Book second(options);
        const exchange::Book::Scope scope(second);
        const auto retry = call("Abate/4711/I");
        EXPECT_EQ(retry.status, 200);
        EXPECT_EQ(Json::parse(retry.body), Json::parse(abateAceito));
    }
    EXPECT_EQ(sent("SS_ABATE"), 1u);
    EXPECT_EQ(logRows().size(), 1u);
}

// A time-out after the request went out: the outcome is unknown; the next
// call sends again, visibly.
TEST_F(ExchangeRoad, AResendAfterAnUnknownOutcomeIsCountedAndNamesTheEarlierExchange) {
    writeIniValue(erp.configFile(), "HTTP", "ReadTimeout", "1");
    sandbox::ScriptedAnswer slow{201, abateAceito};
    slow.delay = std::chrono::milliseconds(2500);
    protheus.setAnswer("SS_ABATE", "POST", slow);
    const auto before = exchange::resentAfterUnknownTotal();
    const auto timedOut = call("Abate/4711/I");
    EXPECT_EQ(timedOut.status, 200);  // the error object, as before
    EXPECT_EQ(Json::parse(timedOut.body).value("errorCode", ""), "404");
    auto open = erp.query("SELECT exchange_id, state FROM vorteq_mat.molvanta_exchange");
    ASSERT_EQ(open.rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(open.rows[0][1]), "unknown");

    protheus.setAnswer("SS_ABATE", "POST", {201, abateAceito});
    EXPECT_EQ(call("Abate/4711/I").status, 200);
    EXPECT_EQ(sent("SS_ABATE"), 2u);
    EXPECT_EQ(exchange::resentAfterUnknownTotal(), before + 1);
    EXPECT_TRUE(erp.query("SELECT exchange_id FROM vorteq_mat.molvanta_exchange").rows.empty());
    const auto log = logRows();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["JSON_RETORNO"], abateAceito);
}

}  // namespace
}  // namespace molvanta::industrial::test

namespace molvanta::industrial::test {
namespace {

// What operators see and do on /monitor: the answer waiting for the ERP,
// then "Mark as delivered", which ends it without a send or a log row.
TEST_F(ExchangeRoad, TheMonitorListsAWaitingAnswerAndAnOperatorMarksItDelivered) {
    holdLockWhileAnswering();
    ASSERT_EQ(call("Abate/4711/I").status, 500);
    releaseLock();
    const std::string base = "http://127.0.0.1:" + std::to_string(listener.boundPort()) + "/monitor/api/";
    const auto signedIn = caller.request("POST", base + "session", "",
                                         {{"Authorization", sandbox::DemoErp::basicAuthorization()}});
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    const net::Headers session{{"Pragma", "dssession=" + Json::parse(signedIn.body)["session"].get<std::string>()}};

    const auto listed = caller.request("GET", base + "exchanges", "", session);
    ASSERT_EQ(listed.status, 200) << listed.body;
    const auto exchanges = Json::parse(listed.body)["exchanges"];
    ASSERT_EQ(exchanges.size(), 1u) << listed.body;
    EXPECT_EQ(exchanges[0]["resource"], "Abate");
    EXPECT_EQ(exchanges[0]["key"], "4711");
    EXPECT_EQ(exchanges[0]["state"], "answered");
    EXPECT_EQ(exchanges[0]["instance"], exchange::Book::current().instance());
    const auto id = exchanges[0]["id"].get<std::string>();

    EXPECT_EQ(caller.request("GET", base + "exchange/delivered?id=" + id, "", session).status, 405);
    const auto marked = caller.request("POST", base + "exchange/delivered?id=" + id, "", session);
    EXPECT_EQ(marked.status, 200) << marked.body;
    EXPECT_EQ(exchange::Book::current().unrecordedCount(), 0u);
    EXPECT_TRUE(Json::parse(caller.request("GET", base + "exchanges", "", session).body)["exchanges"].empty());
    EXPECT_EQ(exchange::Book::current().replay(), 0u);
    EXPECT_TRUE(logRows().empty());
    EXPECT_EQ(sent("SS_ABATE"), 1u);
}

}  // namespace
}  // namespace molvanta::industrial::test
