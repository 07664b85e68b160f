// The database fails between NicePlanet's acceptance of a registration and
// the ERP's writes: what the caller is told, the identifier and the log row
// once the database is back, and how often NicePlanet saw the registration.
#include "tests/resources/recursos_fixture.h"

#include "common/settings.h"
#include "db/embedded/embedded_driver.h"
#include "exchange/book.h"

#include <gmock/gmock.h>

#include <memory>
#include <mutex>

namespace molvanta::resources::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// An accepted registration with insert_id 9123, the value that a replay or a retry must store.
constexpr const char* pecuaristaAceito = R"({"error":false,"insert_id":9123,"message":"Pecuarista cadastrado"})";
constexpr const char* idPecuarista = "SELECT ID_INTEGRACAO FROM VORTEQ_PEC.PECUARISTA WHERE ID_PECUARISTA = 701";

class Registro : public RecursosRoad {
protected:
    // A one-second query timeout, so a write blocked by the held lock fails quickly instead of
    // hanging until the HTTP read timeout.
    Registro() { writeIniValue(erp.configFile(), "Database", "QueryTimeout", "1"); }
    ~Registro() override { releaseLock(); }

    // From inside NicePlanet's answer to `path`, another connection takes
    // the database's write lock and keeps it until releaseLock().
    void holdLockWhileAnswering(const std::string& path) {
        // The callback runs while the simulator answers, so the lock is taken after the request
        // has been sent but before the server writes its result.
        niceplanet.onRequest([this, path](const sandbox::NicePlanetRequest& request) {
            if (request.path != path) return;
            // mutex_ guards holder_ because this callback runs on the simulator's side while
            // releaseLock() runs on the test's thread.
            std::lock_guard lock(mutex_);
            // Only the first matching request takes the lock; later ones leave the held session
            // alone.
            if (holder_) return;
            holder_ = erp.owner();
            holder_->beginTransaction();
        });
    }
    void releaseLock() {
        // The callback is removed first, so no new lock can be taken once the release has begun.
        niceplanet.onRequest({});
        std::lock_guard lock(mutex_);
        // Rolling back ends the transaction that holds the lock.
        if (holder_) holder_->rollback();
        holder_.reset();
    }
    std::size_t sent(const std::string& path) {
        std::size_t count = 0;
        // The comparison gives a bool, which adds 1 for each match.
        for (const auto& request : exchanges()) count += request.path == path;
        return count;
    }
    std::vector<Row> registrationLog() {
        std::vector<Row> found;
        for (auto& row : logRows())
            if (row["NOME_RECURSO"] != "autenticacao") found.push_back(std::move(row));
        return found;
    }
    static std::string error(const net::HttpResponse& response) {
        // The "error" field, or an empty string when the object has none.
        return Json::parse(response.body, nullptr, false).value("error", std::string());
    }

    std::mutex mutex_;
    std::unique_ptr<db::EmbeddedSession> holder_;
};

TEST_F(Registro, ALockedDatabaseAfterTheAcceptanceIsToldPlainlyAndTheReplayStoresTheIdentifier) {
    script("POST", "/pecuarista", 200, pecuaristaAceito);
    holdLockWhileAnswering("/pecuarista");
    // The server's write after the acceptance blocks on the held lock and fails once the query
    // timeout passes.
    const auto failed = call("Pecuarista/701/I");
    releaseLock();

    EXPECT_EQ(failed.status, 500);
    const auto told = error(failed);
    // The message names the accepted document, its status and its insert_id, and promises the
    // write for when the database responds; it does not begin with the raw driver error.
    EXPECT_THAT(told, HasSubstr("A NicePlanet aceitou o documento (pecuarista_novo PEC 701, status 200; "));
    EXPECT_THAT(told, HasSubstr("insert_id: 9123"));
    EXPECT_THAT(told, HasSubstr("quando o banco de dados responder"));
    EXPECT_THAT(told, Not(StartsWith("database is locked")));
    auto& book = exchange::Book::current();
    // Exactly one accepted exchange is held unrecorded, and its id appears in the message.
    ASSERT_EQ(book.unrecordedCount(), 1u);
    EXPECT_THAT(told, HasSubstr("Troca " + book.unrecorded()[0].exchange.id));
    // Nothing reached the ERP: no identifier and no registration log row.
    EXPECT_EQ(row(idPecuarista)["ID_INTEGRACAO"], std::nullopt);
    EXPECT_TRUE(registrationLog().empty());

    // replay() returns 0 here, and afterwards the identifier and the log row are in place.
    EXPECT_EQ(book.replay(), 0u);
    EXPECT_EQ(row(idPecuarista)["ID_INTEGRACAO"], "9123");
    auto log = registrationLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["NOME_RECURSO"], "pecuarista_novo");
    EXPECT_EQ(log[0]["CHAVE"], "PEC 701");
    EXPECT_EQ(log[0]["IDENTIFICADOR"], "Pecuarista - 701");
    EXPECT_EQ(log[0]["SITUACAO"], "Executada");
    EXPECT_EQ(log[0]["JSON_RETORNO"], pecuaristaAceito);

    // The caller saw an error and retries: the recorded answer, nothing sent.
    const auto retry = call("Pecuarista/701/I");
    EXPECT_EQ(retry.status, 200);
    EXPECT_EQ(Json::parse(retry.body), Json::parse(pecuaristaAceito));
    // Still only one POST: the retry was answered from the record.
    EXPECT_EQ(sent("/pecuarista"), 1u);
    EXPECT_EQ(registrationLog().size(), 1u);

    // Told now: the next call is a new exchange, as before.
    EXPECT_EQ(call("Pecuarista/701/I").status, 200);
    // A new POST goes out and a second log row appears.
    EXPECT_EQ(sent("/pecuarista"), 2u);
    EXPECT_EQ(registrationLog().size(), 2u);
}

// Each inserting registration whose identifier the ERP stores: a retry
// before the replay records the journaled answer instead of sending.
TEST_F(Registro, ARetryRecordsTheJournaledAnswerAndRegistersNothingTwice) {
    const struct {
        std::string chamada, caminho, identificador;
    } casos[] = {
        {"Pecuarista/701/I", "/pecuarista", idPecuarista},
        {"Propriedade/713/I", "/propriedade",
         "SELECT CODIGO_FAZENDA_INTEGRACAO ID FROM VORTEQ_PEC.PROPRIEDADE_RURAL WHERE ID_PROPRIEDADE_RURAL = 713"},
        {"GTA/791/I", "/gta", "SELECT ID_INTEGRACAO ID FROM VORTEQ_PEC.GTA WHERE ID_GTA = 791"},
    };
    // Each case gets its own insert_id, 5001 to 5003, so stored values cannot be mixed up between
    // cases.
    int insertId = 5000;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.chamada);
        const auto aceito = R"({"error":false,"insert_id":)" + std::to_string(++insertId) + "}";
        script("POST", c.caminho, 200, aceito);
        // The log size before this case, since the cases add up log rows.
        const auto logAntes = registrationLog().size();
        holdLockWhileAnswering(c.caminho);
        const auto failed = call(c.chamada);
        releaseLock();
        EXPECT_EQ(failed.status, 500);
        EXPECT_THAT(error(failed), HasSubstr("A NicePlanet aceitou o documento"));
        EXPECT_THAT(error(failed), HasSubstr("insert_id: " + std::to_string(insertId)));

        // The retry comes before any replay() and records the journaled answer itself.
        const auto retry = call(c.chamada);
        EXPECT_EQ(retry.status, 200) << retry.body;
        EXPECT_EQ(Json::parse(retry.body), Json::parse(aceito));
        EXPECT_EQ(sent(c.caminho), 1u);
        const auto stored = row(c.identificador);
        // Each query has a single column, so begin() gives the identifier whatever its label.
        EXPECT_EQ(stored.begin()->second, std::to_string(insertId));
        auto log = registrationLog();
        ASSERT_EQ(log.size(), logAntes + 1);
        EXPECT_EQ(log.back()["JSON_RETORNO"], aceito);
        // After the retry nothing is left unrecorded.
        EXPECT_EQ(exchange::Book::current().unrecordedCount(), 0u);
    }
}

// While the ERP still cannot take the answer, a retry is told the same and
// nothing goes out.
TEST_F(Registro, ARetryWhileTheDatabaseIsStillLockedSendsNothing) {
    script("POST", "/pecuarista", 200, pecuaristaAceito);
    holdLockWhileAnswering("/pecuarista");
    ASSERT_EQ(call("Pecuarista/701/I").status, 500);
    // This retry comes while the lock is still held.
    const auto retry = call("Pecuarista/701/I");
    releaseLock();
    // It is refused the same way and sends nothing new.
    EXPECT_EQ(retry.status, 500);
    EXPECT_THAT(error(retry), HasSubstr("A NicePlanet aceitou o documento (pecuarista_novo PEC 701"));
    EXPECT_EQ(sent("/pecuarista"), 1u);
    // After the release, replay() stores the answer once.
    EXPECT_EQ(exchange::Book::current().replay(), 0u);
    EXPECT_EQ(row(idPecuarista)["ID_INTEGRACAO"], "9123");
    EXPECT_EQ(registrationLog().size(), 1u);
}

// A second instance sharing the ERP is called while the first holds the
// acceptance unrecorded: it registers nothing and names the first.
TEST_F(Registro, AnotherInstanceDoesNotRegisterWhatTheFirstHoldsUnrecorded) {
    script("POST", "/pecuarista", 200, pecuaristaAceito);
    holdLockWhileAnswering("/pecuarista");
    ASSERT_EQ(call("Pecuarista/701/I").status, 500);
    releaseLock();
    auto& first = exchange::Book::current();
    // The id of the held exchange, which the second instance's refusal must name.
    const auto id = first.unrecorded().at(0).exchange.id;

    auto options = exchange::BookOptions::fromConfig();
    // Its own journal file and instance name, while sharing the same ERP as the first book.
    options.journalFile = erp.folder() / "second" / "exchanges.journal";
    options.instance = "segunda-instancia";
    {
        exchange::Book second(options);
        const exchange::Book::Scope scope(second);
        const auto refused = call("Pecuarista/701/I");
        // 429: refused while the first instance holds the acceptance, naming that instance and the
        // exchange id.
        EXPECT_EQ(refused.status, 429);
        EXPECT_THAT(error(refused), HasSubstr("em andamento na instância " + first.instance()));
        EXPECT_THAT(error(refused), HasSubstr(id));
    }
    // The first instance records its held answer.
    EXPECT_EQ(first.replay(), 0u);
    {
        // A new second book after the replay: its retry now gets the recorded answer with 200.
        exchange::Book second(options);
        const exchange::Book::Scope scope(second);
        const auto retry = call("Pecuarista/701/I");
        EXPECT_EQ(retry.status, 200);
        EXPECT_EQ(Json::parse(retry.body), Json::parse(pecuaristaAceito));
    }
    // One POST in total, one stored identifier and one registration log row.
    EXPECT_EQ(sent("/pecuarista"), 1u);
    EXPECT_EQ(row(idPecuarista)["ID_INTEGRACAO"], "9123");
    EXPECT_EQ(registrationLog().size(), 1u);
}

}  // namespace
}  // namespace molvanta::resources::test
