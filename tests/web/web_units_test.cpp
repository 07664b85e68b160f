// Pieces of the web layer that need no listener: masks, tags, file rules,
// the error page and the web-module pool.
#include "common/settings.h"
#include "web/page_producer.h"
#include "web/path_mask.h"
#include "web/web_file_dispatcher.h"
#include "web/web_module.h"
#include "web/web_module_pool.h"
#include "web_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace molvanta::web::test {
namespace {

TEST(PathMask, MatchesLikeTheDispatchTables) {
    struct Case {
        std::string_view text, mask;
        bool matches;
    };
    const std::vector<Case> cases{
        {"/datasnap/rest/T/M", "/datasnap*", true},
        {"/DataSnap", "/datasnap*", true},
        {"/datasnapper", "/datasnap*", true},
        {"/data", "/datasnap*", false},
        {"/api/rest/T/M", "/api/rest/*", true},
        {"/API/REST/", "/api/rest/*", true},
        {"/api/rest", "/api/rest/*", false},
        {"/ReverseString", "/ReverseString", true},
        {"/reversestring", "/ReverseString", true},
        {"/ReverseStringX", "/ReverseString", false},
        {"\\templates\\", "\\templates\\*", true},
        {"\\Templates\\sub\\", "\\templates\\*", true},
        {"\\css\\templates\\", "\\templates\\*", false},
        {"", "", true},
        {"", "*", true},
        {"a*b", "a*b*", true},
    };
    // The streamed text names the failing pair.
    for (const auto& c : cases) EXPECT_EQ(matchesMask(c.text, c.mask), c.matches) << c.text << " ~ " << c.mask;
}

// Only "<#name ...>" is replaced, by the handler's result for the name. Words after the name are
// dropped, an unclosed "<#" stays as written, and ordinary HTML tags pass through.
TEST(PageProducer, ReplacesEveryTagByItsName) {
    const auto handler = [](const std::string& name) { return "[" + name + "]"; };
    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases{
        {"a<#port>b", "a[port]b"},
        {"<#host param=1 other>", "[host]"},
        {"<#A><#B>", "[A][B]"},
        {"x <# open", "x <# open"},
        {"<p>plain</p>", "<p>plain</p>"},
        {"<#serverfunctionsjs>\"", "[serverfunctionsjs]\""},
    };
    for (const auto& c : cases) EXPECT_EQ(substituteTags(c.text, handler), c.expected) << c.text;
}

TEST(PageProducer, ReadsTheTemplateAtEveryCall) {
    // The name is unique, so parallel test processes never share one template in the executable's
    // folder.
    const auto name = uniqueName("page.html");
    const ScopedFile page(executableDir() / name, "one <#x>");
    const PageProducer producer(name);
    const auto tag = [](const std::string&) { return std::string("tag"); };
    EXPECT_EQ(producer.content(tag), "one tag");
    // The temporary stream is closed at the end of this statement, so the new text is on disk
    // before the second call; the changed result shows the template is not cached.
    std::ofstream(page.path(), std::ios::binary | std::ios::trunc) << "two <#x>";
    EXPECT_EQ(producer.content(tag), "two tag");
}

TEST(PageProducer, MissingTemplateFailsWithItsName) {
    PageProducer producer("templates/no-such-template.html");
    try {
        producer.content([](const std::string&) { return std::string(); });
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // The message quotes the path exactly as the producer was given it.
        EXPECT_STREQ(error.what(), "Cannot open the template file \"templates/no-such-template.html\"");
    }
}

TEST(InternalErrorPage, HasTheFixedFormatWithEscapedText) {
    const auto page = internalErrorPage("Cannot open <x>", "/ReverseString");
    EXPECT_EQ(page.status, 500);
    // Both lines end in "\r\n", and the message's angle brackets are escaped while the path
    // follows in italics.
    EXPECT_EQ(page.body,
              "<html><body><h1>Internal Application Error</h1>\r\n<p>Cannot open &lt;x&gt;\r\n"
              "<p><hr width=\"100%\"><i>/ReverseString</i></body></html>");
}

// Paths are percent-decoded before the checks, and repeated slashes collapse. The root's templates
// folder is refused in any case spelling, also via "/./" or "//", but a nested "templates" folder
// is served. Every case with a ".." segment, literal or encoded, is refused, even
// "/a/%2E%2E/b.css", which would stay inside the root.
TEST(WebFileDispatcher, ClaimsServedExtensionsOutsideTemplates) {
    const WebFileDispatcher files("/srv/root", nullptr);
    struct Case {
        std::string path;
        std::string file;  // empty: not claimed
    };
    const std::vector<Case> cases{
        {"/style.css", "/srv/root/style.css"},
        {"/js/serverfunctions.js", "/srv/root/js/serverfunctions.js"},
        {"/img/A.PNG", "/srv/root/img/A.PNG"},
        {"/a%20b.html", "/srv/root/a b.html"},
        {"//x.gif", "/srv/root/x.gif"},
        {"/readme.txt", ""},
        {"/noextension", ""},
        {"/", ""},
        {"/templates/reversestring.html", ""},
        {"/TEMPLATES/reversestring.html", ""},
        {"/templates/sub/x.css", ""},
        {"/./templates/reversestring.html", ""},
        {"//templates/reversestring.html", ""},
        {"/css/templates/x.css", "/srv/root/css/templates/x.css"},
        {"/../etc/x.css", ""},
        {"/a/../../x.css", ""},
        {"/%2e%2e/x.css", ""},
        {"/a/%2E%2E/b.css", ""},
    };
    for (const auto& c : cases) {
        const auto file = files.fileFor(c.path);
        EXPECT_EQ(file ? file->string() : std::string(), c.file) << c.path;
    }
}

// The lookup takes the extension without its dot and ignores case. An unlisted or empty extension
// gives "", which is why "/readme.txt" is not claimed.
TEST(WebFileDispatcher, ContentTypesOfTheExtensionTable) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"css", "text/css"},   {"js", "text/javascript"}, {"png", "image/x-png"}, {"htm", "text/html"},
        {"HTML", "text/html"}, {"jpg", "image/jpeg"},     {"jpeg", "image/jpeg"}, {"jpe", "image/jpeg"},
        {"gif", "image/gif"},  {"txt", ""},               {"", ""},
    };
    for (const auto& [extension, type] : cases) EXPECT_EQ(contentTypeForExtension(extension), type) << extension;
}

// The module decides by the caller's address; loopback clients cannot show
// the remote side, so these requests go to a module directly.
class WebModuleTest : public ::testing::Test {
protected:
    // Registers the test class in the container's server before each test; the later test without
    // a container shows that a module's answers change with the container.
    void SetUp() override { registerTestClass(container_.DSServer1().registry()); }

    WebRequest requestFrom(const std::string& address, const std::string& path) {
        WebRequest request;
        request.method = "GET";
        request.path = path;
        request.remoteAddress = address;
        // 8080 is the port that the "port" tag falls back to in TagReplacements.
        request.serverPort = 8080;
        return request;
    }

    host::ServerAssembly container_;
};

TEST_F(WebModuleTest, InvokerOnlyForLocalCallers) {
    TWebModule1 module;
    const std::string link = "<div><a href=\"/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a></div>";
    for (const std::string address : {"127.0.0.1", "::1", "0:0:0:0:0:0:0:1"}) {
        const auto request = requestFrom(address, "/ServerFunctionInvoker");
        EXPECT_TRUE(module.AllowServerFunctionInvoker(request)) << address;
        EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "ServerFunctionInvoker"), link) << address;
        EXPECT_EQ(module.dispatch(request).status, 200) << address;
    }
    for (const std::string address : {"192.0.2.7", "127.0.0.2", "::ffff:127.0.0.1", "0:0:0:0:0:0:0:01"}) {
        const auto request = requestFrom(address, "/ServerFunctionInvoker");
        EXPECT_FALSE(module.AllowServerFunctionInvoker(request)) << address;
        EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "serverfunctioninvoker"), "") << address;
        const auto answer = module.dispatch(request);
        EXPECT_EQ(answer.status, 302) << address;
        ASSERT_EQ(answer.headers.size(), 1u);
        EXPECT_EQ(answer.headers[0], (std::pair<std::string, std::string>{"Location", "/"}));
    }
    // The action is enabled again for the next local caller of the same module.
    EXPECT_EQ(module.dispatch(requestFrom("127.0.0.1", "/ServerFunctionInvoker")).status, 200);
}

// Tag names ignore case, and an unknown tag gives "".
TEST_F(WebModuleTest, TagReplacements) {
    TWebModule1 module;
    auto request = requestFrom("127.0.0.1", "/");
    request.headers = {{"Host", "erp.example:9090"}};
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "urlpath"), "");
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "PORT"), "9090");
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "host"), "erp.example:9090");
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "classname"), "TServerMethods1");
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "loginrequired"), "true");
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "serverfunctionsjs"), "/js/serverfunctions.js");
    EXPECT_FALSE(module.ServerFunctionInvokerHTMLTag(request, "servertime").empty());
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "nosuchtag"), "");

    // The port falls back to the connection's when the Host header names none.
    for (const std::string host : {"erp.example", "[::1]", "", "erp.example:x"}) {
        request.headers = {{"Host", host}};
        EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "port"), "8080") << host;
    }
    request.headers = {{"Host", "[::1]:8443"}};
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "port"), "8443");
}

// Without a container, login is reported as not required and a REST path gets a 302 instead of
// being served by the module.
TEST(WebModuleWithoutContainer, LoginIsNotRequiredAndRestPathsRedirect) {
    TWebModule1 module;
    WebRequest request;
    request.method = "GET";
    request.path = "/datasnap/rest/TWebTest/Echo/x";
    EXPECT_EQ(module.ServerFunctionInvokerHTMLTag(request, "loginrequired"), "false");
    EXPECT_EQ(module.dispatch(request).status, 302);
}

// acquire() returns an empty lease once maxInUse modules are out, and a lease, once destroyed,
// gives its module back for the next acquire.
TEST_F(WebModuleTest, PoolLendsAtMost32ModulesAndReusesThem) {
    WebModulePool pool;
    std::vector<std::unique_ptr<WebModulePool::Lease>> leases;
    for (std::size_t i = 0; i < WebModulePool::maxInUse; ++i) {
        leases.push_back(pool.acquire());
        ASSERT_TRUE(leases.back());
    }
    EXPECT_FALSE(pool.acquire());
    // The first '*' reaches the lease and the second its module; the address is taken while the
    // lease still exists.
    TWebModule1* returned = &**leases.back();
    leases.pop_back();
    const auto again = pool.acquire();
    ASSERT_TRUE(again);
    EXPECT_EQ(&**again, returned);
}

}  // namespace
}  // namespace molvanta::web::test
