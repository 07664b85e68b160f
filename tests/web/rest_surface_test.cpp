// REST calls through both dispatchers of the web module, with sessions.
#include "web_test_support.h"

#include <Poco/Base64Encoder.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

namespace molvanta::web::test {
namespace {

// Base64 of "user:password" after "Basic "; close() flushes the encoder's last group and padding
// before the text is read.
std::string basic(const std::string& user, const std::string& password) {
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    encoder << user << ":" << password;
    encoder.close();
    return "Basic " + text.str();
}

using RestSurface = WebServerTest;

// The same methods through both dispatchers: /datasnap wraps the result in {"result":[...]}, /api
// returns the bare value, and the prefix and "rest" match in any case. A %2F argument decodes to a
// slash that the JSON writes as \/, Twice/21 doubles to 42, and a method returning nothing gives
// null or [null]. Errors are 500 with an error object under either prefix.
TEST_F(RestSurface, EnvelopeUnderDatasnapAndBareValueUnderApi) {
    struct Case {
        std::string path;
        int status;
        std::string body;
    };
    const std::vector<Case> cases{
        {"/datasnap/rest/TWebTest/Echo/a%2Fb", 200, R"({"result":[{"text":"a\/b"}]})"},
        {"/api/rest/TWebTest/Echo/a%2Fb", 200, R"({"text":"a\/b"})"},
        {"/DataSnap/rest/TWebTest/Echo/x", 200, R"({"result":[{"text":"x"}]})"},
        {"/API/REST/TWebTest/Twice/21", 200, R"({"value":42})"},
        {"/datasnap/rest/TWebTest/Nothing", 200, R"({"result":[null]})"},
        {"/api/rest/TWebTest/Nothing", 200, "null"},
        {"/datasnap/rest/TWebTest/Fail", 500, R"({"error":"deliberate failure"})"},
        {"/api/rest/TWebTest/Fail", 500, R"({"error":"deliberate failure"})"},
        {"/api/rest/TWebTest/Echo/x/y", 500,
         R"({"error":"Server method TWebTest.Echo consumed only 1 input parameters out of 2. Either call with more parameters or change method definition."})"},
        {"/datasnap/rest/TServerMethods1/EchoString/x", 500,
         R"({"error":"TServerMethods1.EchoString method not found in the server method list"})"},
    };
    for (const auto& c : cases) {
        const auto reply = get(c.path);
        EXPECT_EQ(reply.status, c.status) << c.path;
        EXPECT_EQ(reply.body, c.body) << c.path;
        EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=UTF-8") << c.path;
        EXPECT_TRUE(reply.header("Pragma").starts_with("dssession=")) << c.path;
    }
}

// A segment other than rest after /datasnap is refused with 501 and a plain-text message, not a
// JSON error object.
TEST_F(RestSurface, ContextErrorsComeFromTheDatasnapDispatcher) {
    const auto wrongProtocol = get("/datasnap/json/TWebTest/Nothing");
    EXPECT_EQ(wrongProtocol.status, 501);
    EXPECT_EQ(wrongProtocol.body,
              "Specified protocol in request /datasnap/json/TWebTest/Nothing is not supported. Current supported "
              "protocols are: rest, json, tunnel");
}

TEST_F(RestSurface, OtherVerbsGetTheirPrefixAndKeepTheConnectionUsable) {
    auto client = session();
    // POST puts the prefix "update" before the method name, so Echo is looked up as updateEcho,
    // which TWebTest does not register.
    const auto post = send(*client, "POST", "/datasnap/rest/TWebTest/Echo/x", {}, "ignored body");
    EXPECT_EQ(post.status, 500);
    EXPECT_EQ(post.body, R"({"error":"TWebTest.updateEcho method not found in the server method list"})");
    // The body was read off the connection, so the next request on it parses.
    const auto next = send(*client, "GET", "/api/rest/TWebTest/Echo/y");
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body, R"({"text":"y"})");
}

TEST_F(RestSurface, SessionHoldsTheCallersCredentialsAndTheConfiguredDatabase) {
    // The password holds a colon, so an answer of "ti:ger" shows the credentials are split at the
    // first colon only.
    const auto first = get("/api/rest/TWebTest/Session", {{"Authorization", basic("scott", "ti:ger")}});
    EXPECT_EQ(first.body, R"({"database":"WEBTEST_DB","username":"scott","password":"ti:ger"})");
    const auto pragma = first.header("Pragma");
    const auto id = pragma.substr(0, pragma.find(','));

    // A session is shared by both contexts and not authenticated again.
    const auto second = get("/datasnap/rest/TWebTest/Session", {{"Pragma", id}, {"Authorization", basic("other", "x")}});
    EXPECT_EQ(second.body, R"({"result":[{"database":"WEBTEST_DB","username":"scott","password":"ti:ger"}]})");
    EXPECT_TRUE(second.header("Pragma").starts_with(id + ",dssessionexpires="));

    // After every session is ended, reusing the id gets 403 with its own reason phrase and a
    // SessionExpired body instead of a new session.
    terminateAllSessions();
    const auto expired = get("/api/rest/TWebTest/Session", {{"Pragma", id}});
    EXPECT_EQ(expired.status, 403);
    EXPECT_EQ(expired.reason, "Session has expired");
    EXPECT_EQ(expired.body,
              R"({"SessionExpired":"The specified session has expired due to inactivity or was an invalid Session ID"})");
}

// Answers keep the text/html label their callers know, so none may hold
// markup a browser would run: whatever a caller puts in a class, method,
// argument or session id comes back escaped, and the answer forbids script.
TEST_F(RestSurface, NoAnswerHoldsMarkupOrMayRunScript) {
    // Percent-encoded, this decodes to an svg tag with an onload handler; the cases put it in the
    // class, the method and an argument.
    constexpr const char* svg = "%3Csvg%20onload%3Dalert(21)%3E";
    struct Case {
        std::string path;
        Headers headers;
        int status;
        std::string echoed;  // what the body says of the caller's text, when it says it
    };
    const std::vector<Case> cases{
        {std::string("/api/rest/") + svg + "/Echo", {}, 500, R"(\u003csvg onload=alert(21)\u003e.Echo method not found)"},
        {std::string("/api/rest/TWebTest/") + svg, {}, 500, R"(TWebTest.\u003csvg onload=alert(21)\u003e method)"},
        {std::string("/datasnap/rest/TWebTest/Twice/") + svg, {}, 500, R"(got \"\u003csvg onload=alert(21)\u003e\")"},
        {"/api/rest/TWebTest/Echo/%3Cb%3E%26amp;", {}, 200, R"({"text":"\u003cb\u003e\u0026amp;"})"},
        {"/api/rest/TWebTest/Echo/x", {{"Pragma", "dssession=<script>alert(1)</script>"}}, 403, "SessionExpired"},
        {"/api/rest/TWebTest/Echo/x?SID=%3Cscript%3E", {}, 403, "SessionExpired"},
        {"/datasnap/rest/TWebTest/Echo/<img/src/onerror=alert(1)>/y", {}, 500, "consumed only"},
        {"/datasnap/<svg/onload=alert(1)>", {}, 501, "/datasnap/%3Csvg/onload=alert(1)%3E is not supported"},
        {"/datasnap<svg/onload=alert(1)>", {}, 404, "request /datasnap%3Csvg/onload=alert(1)%3E"},
    };
    for (const auto& c : cases) {
        const auto reply = get(c.path, c.headers);
        EXPECT_EQ(reply.status, c.status) << c.path;
        // No raw '<' may reach the body, while the echoed fragment below proves the caller's text
        // was reflected in its escaped form rather than dropped.
        EXPECT_EQ(reply.body.find('<'), std::string::npos) << c.path << ": " << reply.body;
        EXPECT_NE(reply.body.find(c.echoed), std::string::npos) << c.path << ": " << reply.body;
        EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=UTF-8") << c.path;
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << c.path;
        EXPECT_EQ(reply.header("Content-Security-Policy"), "default-src 'none'; frame-ancestors 'none'; sandbox")
            << c.path;
    }
    // Every other answer is not sniffed either: pages, files, redirects.
    for (const char* path : {"/", "/nowhere", "/ReverseString"}) {
        EXPECT_EQ(get(path).header("X-Content-Type-Options"), "nosniff") << path;
    }
}

// The test treats 32 as the limit of concurrent requests: 32 Block calls fill every slot, the next
// request gets 503, and once the gate opens all 32 finish and the server accepts again.
TEST_F(RestSurface, The33rdConcurrentRequestIsRefused) {
    constexpr int held = 32;
    std::vector<Reply> replies(held);
    std::vector<std::thread> callers;
    for (int i = 0; i < held; ++i) {
        callers.emplace_back([&, i] { replies[i] = get("/api/rest/TWebTest/Block"); });
    }
    // Waiting until all 32 handlers are inside Block keeps the extra request from racing with the
    // last of them for a slot.
    blockGate().waitForEntered(held);

    const auto refused = get("/api/rest/TWebTest/Echo/late");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "Maximum number of concurrent connections exceeded.  Please try again later");

    blockGate().open();
    for (auto& caller : callers) caller.join();
    for (const auto& reply : replies) EXPECT_EQ(reply.body, R"({"released":true})");
    EXPECT_EQ(get("/api/rest/TWebTest/Echo/after").status, 200);
}

}  // namespace
}  // namespace molvanta::web::test
