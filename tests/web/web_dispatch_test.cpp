// The dispatch table as a client sees it over loopback.
#include "web_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace molvanta::web::test {
namespace {

using WebDispatch = WebServerTest;

// Each case gives the status, the Location of a redirect and a fragment of a page. Any verb on /,
// ReverseString in any case and with a query all give the landing page; unknown paths, the bare
// /api/rest and the templates redirect to /; a missing css file is 404.
TEST_F(WebDispatch, PathsReachTheirHandlers) {
    struct Case {
        std::string method, path;
        int status;
        std::string location;  // for redirects
        std::string bodyPart;  // for pages
    };
    const std::vector<Case> cases{
        {"GET", "/", 200, "", "Molvanta integration server"},
        {"GET", "/ReverseString", 200, "", "Molvanta integration server"},
        {"GET", "/reversestring?x=1", 200, "", "Molvanta integration server"},
        {"POST", "/ReverseString", 200, "", "Molvanta integration server"},
        {"BREW", "/", 200, "", "Molvanta integration server"},
        {"GET", "/ServerFunctionInvoker", 200, "", "js/serverfunctions.js"},
        {"GET", "/nowhere", 302, "/", ""},
        {"GET", "/nowhere/deeper?a=b", 302, "/", ""},
        {"GET", "/api/rest", 302, "/", ""},
        {"GET", "/templates/reversestring.html", 302, "/", ""},
        {"GET", "/templates/serverfunctioninvoker.html", 302, "/", ""},
        {"GET", "/missing-" + uniqueName("x.css"), 404, "", ""},
    };
    for (const auto& c : cases) {
        const auto reply = request(c.method, c.path);
        EXPECT_EQ(reply.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(reply.header("Location"), c.location) << c.path;
        // Without a fragment, a non-200 answer must have an empty body; a 200 case with an empty
        // fragment passes the find check trivially.
        if (c.bodyPart.empty() && c.status != 200) {
            EXPECT_EQ(reply.body, "") << c.path;
        } else {
            EXPECT_NE(reply.body.find(c.bodyPart), std::string::npos) << c.path;
        }
        // Every answer, redirects and 404 included, is labelled text/html.
        EXPECT_EQ(reply.header("Content-Type"), "text/html; charset=UTF-8") << c.path;
    }
}

TEST_F(WebDispatch, LandingPageFillsItsTags) {
    const auto reply = get("/");
    // "<#" marks a tag the page template left unfilled.
    EXPECT_EQ(reply.body.find("<#"), std::string::npos);
    EXPECT_NE(reply.body.find("Server time: "), std::string::npos);
    EXPECT_NE(reply.body.find("<a href=\"/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a>"),
              std::string::npos);
}

TEST_F(WebDispatch, InvokerPageLoadsTheProxy) {
    const auto reply = get("/ServerFunctionInvoker");
    EXPECT_EQ(reply.body.find("<#"), std::string::npos);
    EXPECT_NE(reply.body.find("<script src=\"/js/serverfunctions.js\"></script>"), std::string::npos);
}

TEST_F(WebDispatch, InvokerOverIPv6Loopback) {
    // A client on the IPv6 loopback; if it cannot connect or exchange the test is skipped rather
    // than failed.
    Poco::Net::HTTPClientSession client("::1", static_cast<Poco::UInt16>(port()));
    Reply reply;
    try {
        reply = send(client, "GET", "/ServerFunctionInvoker");
    } catch (const Poco::Exception&) {
        GTEST_SKIP() << "no IPv6 loopback on this host";
    }
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("Server functions"), std::string::npos);
}

}  // namespace
}  // namespace molvanta::web::test
