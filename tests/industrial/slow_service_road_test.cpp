// A Protheus that answers one byte a second: the exchange's own limit, or a
// stop, ends the call; either way it is logged and answered as a time-out.
#include "industrial_fixture.h"

#include "common/settings.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace molvanta::industrial::test {
namespace {

class SlowProtheus : public IndustrialRoad {
protected:
    void trickle(std::size_t bytes) {
        sandbox::ScriptedAnswer answer;
        answer.status = 201;
        answer.body = "{\"status\":\"" + std::string(bytes, '.') + "\"}";
        answer.trickle = std::chrono::milliseconds(1000);
        protheus.setAnswer("*", "*", answer);
    }

    // The exchange's failure as the caller got it and the log row recorded it.
    void expectLoggedAsUnknown(const std::string& message) {
        const auto log = logRows();
        ASSERT_FALSE(log.empty());
        const auto& last = log.back();
        EXPECT_EQ(last["SITUACAO"], "ERRO DESCONHECIDO");
        EXPECT_EQ(last["RESOLVE_INTEGRACAO"], "1");
        EXPECT_EQ(Json::parse(last["JSON_RETORNO"]),
                  Json::parse(R"({"errorCode":"404","errorMessage":")" + message + "\"}"));
        const auto rows = staged("PRODUTO");
        EXPECT_NE(std::find(rows.begin(), rows.end(), "1001/I"), rows.end()) << "the staged row was not kept";
    }
};

TEST_F(SlowProtheus, ATricklingAnswerEndsAtTheExchangeTimeout) {
    writeIniValue(erp.configFile(), "HTTP", "ReadTimeout", "3");
    writeIniValue(erp.configFile(), "HTTP", "ExchangeTimeout", "2");
    stageProduto("1001", "I");
    trickle(60);
    const auto response = call("Produto/1001/I");
    const std::string message = "No whole answer within 2 s (exchange time-out)";
    EXPECT_EQ(Json::parse(response.body), Json::parse(R"({"errorCode":"404","errorMessage":")" + message + "\"}"));
    expectLoggedAsUnknown(message);
}

TEST_F(SlowProtheus, AStopCallsTheExchangeOffAtTheEndOfTheGracePeriod) {
    writeIniValue(erp.configFile(), "Server", "StopGracePeriod", "0.5");
    listener.reload();
    stageProduto("1001", "I");
    trickle(600);  // ten minutes, and every byte keeps the read time-out away
    std::promise<void> sent;
    std::atomic<bool> once{false};
    protheus.onRequest([&](const sandbox::RecordedRequest&) {
        if (!once.exchange(true)) sent.set_value();
    });
    std::thread caller([&] {
        try {
            call("Produto/1001/I");
        } catch (const net::TransportError&) {
            // the stop cut the connection
        }
    });
    sent.get_future().wait();
    listener.stop();  // returns once the call, called off, has ended
    caller.join();
    protheus.onRequest({});
    EXPECT_EQ(protheus.requests().size(), 1u);
    expectLoggedAsUnknown("Exchange abandoned: the server is stopping");
}

}  // namespace
}  // namespace molvanta::industrial::test
