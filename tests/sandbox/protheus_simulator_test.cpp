/*
 * Checks the simulator that picks its answer by the service name in the last path segment and by
 * the verb. Script lines give service, verb, status and body, and * matches any service or verb. A
 * built-in answer is used when no line matches. Requests go through a plain HTTP client and are
 * recorded in order.
 */
#include "sandbox/protheus_simulator.h"
#include "net/http_client.h"

#include <gtest/gtest.h>

using molvanta::net::HttpClient;
using molvanta::net::HttpTimeouts;
using molvanta::sandbox::ProtheusSimulator;

namespace {

TEST(ProtheusSimulator, AnswersPerServiceAndVerbWithWildcards) {
    ProtheusSimulator simulator;
    // SS_MATA010 has a DELETE line and a * line: the DELETE case below takes the first and its
    // body is the rest of the line after the status, while POST on that service takes the second.
    simulator.loadScriptText(
        "# comments and blank lines are skipped\n"
        "\n"
        "SS_MATA010 DELETE 404 not found here\n"
        "SS_MATA010 *      500 {\"erro\":\"x\"}\n"
        "*          PUT    200 {\"ok\":true}\n");
    HttpClient client{HttpTimeouts{}};
    const auto base = simulator.baseUrl();

    // Each case gives the verb and service sent and the status and body expected back. No line
    // matches POST SS_ABATE, so the last case gets the built-in 201 answer that echoes service and
    // method.
    const struct {
        const char* verb;
        const char* service;
        int status;
        std::string body;
    } cases[] = {
        {"DELETE", "SS_MATA010", 404, "not found here"},
        {"POST", "SS_MATA010", 500, R"({"erro":"x"})"},
        {"PUT", "SS_MATA035", 200, R"({"ok":true})"},
        {"POST", "SS_ABATE", 201, R"({"status":"OK","service":"SS_ABATE","method":"POST"})"},
    };
    for (const auto& c : cases) {
        const auto response = client.request(c.verb, base + "/" + c.service, "{}");
        EXPECT_EQ(response.status, c.status) << c.verb << " " << c.service;
        EXPECT_EQ(response.body, c.body) << c.verb << " " << c.service;
    }
    // All four requests are recorded in order, and service() yields the name taken from the path.
    ASSERT_EQ(simulator.requests().size(), 4u);
    EXPECT_EQ(simulator.requests()[3].service(), "SS_ABATE");
}

TEST(ProtheusSimulator, RejectsMalformedScriptLine) {
    ProtheusSimulator simulator;
    // A line with a service and a verb but no status is refused.
    EXPECT_THROW(simulator.loadScriptText("SS_MATA010 POST\n"), std::runtime_error);
}

TEST(ProtheusSimulator, ScriptOptionsComeBeforeTheBodyInAnyOrder) {
    ProtheusSimulator simulator;
    // trickle and delay may come in either order ahead of the body. Once the body begins, text
    // like delay=5 inside it stays body, and a line may end after its options with no body at all.
    simulator.loadScriptText("SS_ABATE POST 201 trickle=1000 delay=20 {\"a\":\"delay=5\"}\n"
                             "SS_QUARTEIO POST 200 delay=7\n");
    const auto slow = simulator.answerFor("SS_ABATE", "POST");
    EXPECT_EQ(slow.trickle, std::chrono::milliseconds(1000));
    EXPECT_EQ(slow.delay, std::chrono::milliseconds(20));
    EXPECT_EQ(slow.body, R"({"a":"delay=5"})");
    const auto late = simulator.answerFor("SS_QUARTEIO", "POST");
    EXPECT_EQ(late.delay, std::chrono::milliseconds(7));
    EXPECT_EQ(late.body, "");
}

// service() takes the text after the last slash and drops the query, so the empty segment left by
// // does not matter.
TEST(ProtheusSimulator, ServiceIsTheLastSegmentWithoutQuery) {
    molvanta::sandbox::RecordedRequest r;
    r.path = "/rest//SS_ABATE?x=1";
    EXPECT_EQ(r.service(), "SS_ABATE");
    r.path = "/SS_MATA010";
    EXPECT_EQ(r.service(), "SS_MATA010");
}

}  // namespace
