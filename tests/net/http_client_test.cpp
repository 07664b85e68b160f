/*
 * Tests for the outgoing HTTP client, run against a local Protheus simulator that records every
 * request it receives and answers 201 unless an answer is scripted for a service and verb. The
 * fixture tests check what goes out: bodies, headers, default headers, cookies kept per client,
 * redirects not followed and environment proxies ignored. The failure tests cover a closed port, a
 * silent server, an answer trickled past the exchange limit, and exchanges called off while the
 * server stops. One test reads the time-outs from the HTTP group of config.ini.
 */
#include "common/exchange_stop.h"
#include "net/http_client.h"
#include "sandbox/protheus_simulator.h"

#include "tests/common/scoped_config_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

using molvanta::net::HttpClient;
using molvanta::net::HttpTimeouts;
using molvanta::net::TransportError;
using molvanta::sandbox::ProtheusSimulator;
using molvanta::sandbox::ScriptedAnswer;

namespace {

// Each test gets a new simulator and client; the recorded paths show that baseUrl already ends in
// the /rest prefix.
class HttpClientTest : public ::testing::Test {
protected:
    ProtheusSimulator simulator;
    HttpClient client{HttpTimeouts{}};
    std::string url(const std::string& service) { return simulator.baseUrl() + "/" + service; }
};

TEST_F(HttpClientTest, EveryVerbCarriesItsBodyAndHeaders) {
    for (const std::string verb : {"POST", "PUT", "DELETE", "PATCH"}) {
        simulator.clearRequests();
        const auto response = client.request(verb, url("SS_MATA010"), R"({"B1_COD":"1"})",
                                             {{"Content-Type", "application/json; charset=utf-8"}});
        EXPECT_EQ(response.status, 201);
        const auto received = simulator.requests();
        ASSERT_EQ(received.size(), 1u) << verb;
        EXPECT_EQ(received[0].method, verb);
        EXPECT_EQ(received[0].path, "/rest/SS_MATA010");
        EXPECT_EQ(received[0].body, R"({"B1_COD":"1"})") << verb;
        EXPECT_EQ(received[0].header("Content-Type"), "application/json; charset=utf-8");
        // An Expect header would ask the client to wait for a 100 Continue before sending the
        // body, so it must be absent.
        EXPECT_EQ(received[0].header("Expect"), "");
    }
}

TEST_F(HttpClientTest, ErrorStatusIsAnAnswerWithItsBody) {
    simulator.setAnswer("SS_MATA010", "POST", ScriptedAnswer{.status = 500, .body = R"({"erro":"falhou"})", .headers = {}});
    const auto response = client.request("POST", url("SS_MATA010"), "{}");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, R"({"erro":"falhou"})");
    // lastStatus keeps the last status that arrived, errors included; after a transport failure it
    // is -1.
    EXPECT_EQ(client.lastStatus(), 500);
}

TEST_F(HttpClientTest, DefaultHeadersGoWithEveryRequest) {
    client.setDefaultHeader("Accept", "text/html");
    // Only one Accept header arrives, and it holds the later value.
    client.setDefaultHeader("accept", "application/json");  // replaces, case-insensitive
    client.request("GET", url("x"));
    EXPECT_EQ(simulator.requests().at(0).header("Accept"), "application/json");
    EXPECT_EQ(simulator.requests().at(0).method, "GET");
}

// The cookie comes back as name=value only, without its Path attribute, and a second client starts
// with no cookies.
TEST_F(HttpClientTest, KeepsCookiesForItsLifeOnly) {
    ScriptedAnswer login;
    login.status = 200;
    login.headers = {{"Set-Cookie", "sid=abc; Path=/"}};
    simulator.setAnswer("login", "*", login);
    client.request("GET", url("login"));
    client.request("GET", url("next"));
    EXPECT_EQ(simulator.requests().at(1).header("Cookie"), "sid=abc");

    HttpClient other{HttpTimeouts{}};
    other.request("GET", url("next"));
    EXPECT_EQ(simulator.requests().at(2).header("Cookie"), "");
}

TEST_F(HttpClientTest, DoesNotFollowRedirects) {
    ScriptedAnswer moved;
    moved.status = 302;
    moved.headers = {{"Location", "/elsewhere"}};
    simulator.setAnswer("old", "*", moved);
    const auto response = client.request("GET", url("old"));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("location"), "/elsewhere");
    // The 302 comes back as the answer, and no request is made to /elsewhere.
    EXPECT_EQ(simulator.requests().size(), 1u);
}

TEST_F(HttpClientTest, IgnoresEnvironmentProxy) {
    // Nothing listens on port 1, so the 201 proves the request went straight to the simulator.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
    const auto response = client.request("GET", url("x"));
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EXPECT_EQ(response.status, 201);
}

TEST(HttpClientFailure, RefusedConnectionIsATransportError) {
    int port = 0;
    {
        // The simulator is destroyed when this scope ends, which leaves a port where nothing
        // listens.
        ProtheusSimulator closed;
        port = closed.port();
    }
    HttpClient client{HttpTimeouts{}};
    try {
        client.request("POST", "http://127.0.0.1:" + std::to_string(port) + "/rest/SS_MATA010", "{}");
        FAIL() << "no failure";
    } catch (const TransportError& e) {
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
    EXPECT_EQ(client.lastStatus(), -1);
}

TEST(HttpTimeoutsSetting, ReadFromTheHttpGroupOfConfigIni) {
    const molvanta::test::ScopedConfigFile ini;
    // Whole seconds as std::stol reads them; anything else, zero or less keeps
    // the default. Neighbours differ in length, so each write is seen as an edit.
    const std::pair<const char*, long> cases[] = {{"3", 3},   {" +7", 7}, {"0", 60}, {"12s", 12},
                                                  {"-2", 60}, {"abc", 60}, {"", 60},  {"99999999999999999999", 60}};
    // With ConnectTimeout fixed at 5 and no ExchangeTimeout, only ReadTimeout varies: 12s reads as
    // 12 because std::stol stops at the letter, and the twenty-digit value overflows, so the
    // default of 60 stays.
    for (const auto& [text, seconds] : cases) {
        ini.write(std::string("[HTTP]\nConnectTimeout=5\nReadTimeout=") + text + "\n");
        const auto timeouts = HttpTimeouts::fromConfig();
        EXPECT_EQ(timeouts.connect, std::chrono::seconds(5));
        EXPECT_EQ(timeouts.read, std::chrono::seconds(seconds)) << text;
        EXPECT_EQ(timeouts.exchange, std::chrono::seconds(120));
    }
    // A group with only ExchangeTimeout changes that limit alone.
    ini.write("[HTTP]\nExchangeTimeout=300\n");
    EXPECT_EQ(HttpTimeouts::fromConfig().exchange, std::chrono::seconds(300));
}

TEST(HttpClientFailure, SilentServerEndsInReadTimeout) {
    ProtheusSimulator slow;
    ScriptedAnswer late;
    late.delay = std::chrono::milliseconds(8000);
    slow.setAnswer("*", "*", late);
    // Connect 5 s, read 1 s; the 8 s delay passes the read limit.
    HttpClient client{HttpTimeouts{std::chrono::seconds(5), std::chrono::seconds(1)}};
    EXPECT_THROW(client.request("POST", slow.baseUrl() + "/SS_MATA010", "{}"), TransportError);
}

// A stand-in that answers one byte a second: each byte resets the read
// time-out, so only the exchange's own limit ends the call.
ScriptedAnswer trickling(const std::string& body) {
    ScriptedAnswer answer;
    answer.status = 200;
    answer.body = body;
    // One byte per second.
    answer.trickle = std::chrono::milliseconds(1000);
    return answer;
}

TEST(HttpClientFailure, TricklingAnswerEndsAtTheExchangeTimeout) {
    ProtheusSimulator slow;
    // Dozens of bytes at one per second would take far longer than the 2 s exchange limit, while
    // the 3 s read limit is never reached.
    slow.setAnswer("*", "*", trickling(R"({"status":"OK","padding":"......................."})"));
    HttpClient client{HttpTimeouts{std::chrono::seconds(5), std::chrono::seconds(3), std::chrono::seconds(2)}};
    const auto started = std::chrono::steady_clock::now();
    try {
        client.request("POST", slow.baseUrl() + "/SS_MATA010", "{}");
        FAIL() << "the trickling answer was waited for";
    } catch (const TransportError& e) {
        EXPECT_STREQ(e.what(), "No whole answer within 2 s (exchange time-out)");
        EXPECT_EQ(e.stage(), TransportError::Stage::Answer);
    }
    // The call ends at the exchange limit instead of waiting for the whole answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // An answer that trickles in whole within the limit is an answer.
    slow.setAnswer("*", "*", trickling("{}"));
    // Two bytes take about two seconds, well within 30.
    HttpClient patient{HttpTimeouts{std::chrono::seconds(5), std::chrono::seconds(3), std::chrono::seconds(30)}};
    EXPECT_EQ(patient.request("POST", slow.baseUrl() + "/SS_MATA010", "{}").body, "{}");
}

TEST(HttpClientFailure, CalledOffExchangesEndAtOnceAndLaterOnesRunAsUsual) {
    ProtheusSimulator slow;
    // 602 bytes at one a second would take more than ten minutes.
    slow.setAnswer("SS_ABATE", "*", trickling(std::string(600, ' ') + "{}"));
    // Set when the simulator sees the request, so the calling-off starts only once the exchange is
    // in flight.
    std::promise<void> arrived;
    slow.onRequest([&](const molvanta::sandbox::RecordedRequest& r) {
        if (r.service() == "SS_ABATE") arrived.set_value();
    });
    std::string failure;
    std::thread call([&] {
        HttpClient client{HttpTimeouts{}};
        try {
            client.request("POST", slow.baseUrl() + "/SS_ABATE", "{}");
        } catch (const TransportError& e) {
            failure = e.what();
        }
    });
    arrived.get_future().wait();
    {
        // While this object lives, exchanges already under way are abandoned and new ones fail.
        const molvanta::ExchangesCalledOff calledOff;
        call.join();  // well before the 600 s the answer would take
        EXPECT_EQ(failure, "Exchange abandoned: the server is stopping");
        // A call that was about to send fails as well.
        HttpClient late{HttpTimeouts{}};
        EXPECT_THROW(late.request("POST", slow.baseUrl() + "/SS_MATA010", "{}"), TransportError);
    }
    // Once the scope ends, exchanges run as usual and get the default 201.
    HttpClient client{HttpTimeouts{}};
    EXPECT_EQ(client.request("POST", slow.baseUrl() + "/SS_MATA010", "{}").status, 201);
}

}  // namespace
