// Static files under the executable's folder, and the client proxy that is
// written there on demand. Each test works in a folder of its own.
#include "common/settings.h"
#include "common/text.h"
#include "web_test_support.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/File.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace molvanta::web::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads in binary so bytes such as NUL or CR LF compare exactly with the body.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Formats the file's modification time as an HTTP date; shift is in Poco Timestamp units
// (microseconds), so -5'000'000 is five seconds earlier.
std::string httpDate(const fs::path& file, Poco::Timestamp::TimeDiff shift = 0) {
    return Poco::DateTimeFormatter::format(Poco::File(file.string()).getLastModified() + shift,
                                           Poco::DateTimeFormat::HTTP_FORMAT);
}

// Each test gets its own folder beside the executable, named with the process id, created in SetUp
// and removed with its content in TearDown; the server serves it as /<folderName_>/.
class StaticFiles : public WebServerTest {
protected:
    void SetUp() override {
        WebServerTest::SetUp();
        fs::create_directories(folder_);
    }
    void TearDown() override {
        fs::remove_all(folder_);
        WebServerTest::TearDown();
    }
    std::string url(const std::string& name) const { return "/" + folderName_ + "/" + name; }
    fs::path file(const std::string& name) const { return folder_ / name; }
    void write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
    }

    // Must be declared before folder_, whose initialiser uses it; members are initialised in
    // declaration order.
    const std::string folderName_ = uniqueName("static");
    const fs::path folder_ = executableDir() / folderName_;
};

TEST_F(StaticFiles, ServesTheFileWithTypeAndModificationTime) {
    write("style.css", "body { color: red; }");
    write("UPPER.CSS", "p {}");
    // The length 10 is given so the string keeps the two trailing NUL bytes instead of stopping at
    // the first.
    write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10));

    const auto css = get(url("style.css"));
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.body, "body { color: red; }");
    EXPECT_EQ(css.header("Content-Type"), "text/css");
    EXPECT_EQ(css.header("Last-Modified"), httpDate(file("style.css")));

    // The extension matches in any case: UPPER.CSS still gets text/css.
    EXPECT_EQ(get(url("UPPER.CSS")).header("Content-Type"), "text/css");
    const auto png = get(url("logo.png"));
    EXPECT_EQ(png.header("Content-Type"), "image/x-png");
    EXPECT_EQ(png.body, readAll(file("logo.png")));
}

TEST_F(StaticFiles, HeadSendsHeadersOnlyAndOtherVerbsAreNotServed) {
    write("a.js", "var a = 1;");
    // HEAD sends the headers of a GET, Content-Length 10 being the size of "var a = 1;", with an
    // empty body.
    const auto head = request("HEAD", url("a.js"));
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(head.header("Content-Length"), "10");
    EXPECT_EQ(head.header("Content-Type"), "text/javascript");

    // A POST does not reach the file handler and falls through to the redirect to /.
    const auto post = request("POST", url("a.js"), {}, "x=1");
    EXPECT_EQ(post.status, 302);
    EXPECT_EQ(post.header("Location"), "/");
}

// HTTP dates carry whole seconds while the file time is finer, so an If-Modified-Since equal to
// the formatted file time must still give 304. A date five seconds off in either direction, or one
// that does not parse, gives the full 200.
TEST_F(StaticFiles, NotModifiedWithinOneSecondOfTheFileTime) {
    write("page.html", "<p>hello</p>");
    const auto same = get(url("page.html"), {{"If-Modified-Since", httpDate(file("page.html"))}});
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.body, "");
    EXPECT_EQ(same.header("Content-Type"), "text/html");

    for (const auto shift : {-5'000'000LL, 5'000'000LL}) {
        const auto other = get(url("page.html"), {{"If-Modified-Since", httpDate(file("page.html"), shift)}});
        EXPECT_EQ(other.status, 200) << shift;
        EXPECT_EQ(other.body, "<p>hello</p>");
    }
    EXPECT_EQ(get(url("page.html"), {{"If-Modified-Since", "not a date"}}).status, 200);
}

// A UTF-8 byte order mark is stripped from text types and becomes charset=utf-8; a binary type
// such as png is sent with the mark untouched.
TEST_F(StaticFiles, ByteOrderMarkOfTextFilesBecomesACharset) {
    const std::string bom = "\xEF\xBB\xBF";
    write("bom.css", bom + "a{}");
    write("bom.png", bom + "raw");
    write("plain.css", "a{}");

    const auto text = get(url("bom.css"));
    EXPECT_EQ(text.body, "a{}");
    EXPECT_EQ(text.header("Content-Type"), "text/css; charset=utf-8");
    const auto image = get(url("bom.png"));
    EXPECT_EQ(image.body, bom + "raw");
    EXPECT_EQ(image.header("Content-Type"), "image/x-png");
    EXPECT_EQ(get(url("plain.css")).header("Content-Type"), "text/css");
}

TEST_F(StaticFiles, MissingFilesAndFoldersAnswer404) {
    // A directory named like a css file must not be served as one.
    fs::create_directories(file("folder.css"));
    for (const auto& name : {"missing.css", "folder.css"}) {
        const auto reply = get(url(name));
        EXPECT_EQ(reply.status, 404) << name;
        EXPECT_EQ(reply.body, "") << name;
    }
}

// The secret lies in the executable folder's parent. Plain, dot-encoded, slash-encoded and nested
// traversals all end in the redirect to /, and the content never appears; ScopedFile deletes the
// file when the test ends.
TEST_F(StaticFiles, NothingOutsideTheRootIsServed) {
    const auto name = uniqueName("secret.css");
    const ScopedFile secret(executableDir().parent_path() / name, "secret");
    for (const auto& target : {"/../" + name, "/%2e%2e/" + name, "/" + folderName_ + "/..%2F..%2F" + name,
                               "/" + folderName_ + "/../../" + name}) {
        const auto reply = get(target);
        EXPECT_EQ(reply.status, 302) << target;
        EXPECT_EQ(reply.body.find("secret"), std::string::npos) << target;
    }
}

// The proxy lives at one place, js/serverfunctions.js beside the executable;
// the build creates the folder.
class ClientProxy : public WebServerTest {
protected:
    // The proxy is removed before and after the test, so the first request must generate it.
    void SetUp() override {
        WebServerTest::SetUp();
        fs::remove(proxy_);
    }
    void TearDown() override {
        fs::remove(proxy_);
        WebServerTest::TearDown();
    }
    // Read through /proc/self/exe, so this runs only on Linux; a proxy older than the executable
    // is rewritten and a newer one is served as it stands.
    static fs::file_time_type executableTime() { return fs::last_write_time(fs::read_symlink("/proc/self/exe")); }
    void write(const std::string& content) const { std::ofstream(proxy_, std::ios::binary) << content; }

    const fs::path proxy_ = executableDir() / "js" / "serverfunctions.js";
};

// One test: the proxy file is shared by every test process of this build.
TEST_F(ClientProxy, WrittenWhenMissingOrStaleAndOnlyUnderItsOneName) {
    // The generated proxy lists the registered TWebTest class, and the file on disk holds exactly
    // the served body.
    const auto reply = get("/js/serverfunctions.js");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "text/javascript");
    EXPECT_NE(reply.body.find("\"className\":\"TWebTest\""), std::string::npos);
    EXPECT_NE(reply.body.find("ServerFunctionsClient"), std::string::npos);
    EXPECT_EQ(readAll(proxy_), reply.body);

    write("// stale");
    // One hour before the executable counts as stale, so the answer is a fresh proxy naming
    // TWebTest; one hour after is kept and "// kept" is served.
    fs::last_write_time(proxy_, executableTime() - 1h);
    EXPECT_NE(get("/js/serverfunctions.js").body.find("TWebTest"), std::string::npos);
    write("// kept");
    fs::last_write_time(proxy_, executableTime() + 1h);
    EXPECT_EQ(get("/js/serverfunctions.js").body, "// kept");

    // Other spellings and folders would each leave a copy behind.
    fs::remove(proxy_);
    // Spellings that differ in case or add ./ get 404 and must not generate a proxy; the folder
    // scan then checks that no case variant was written.
    for (const auto* other : {"/js/ServerFunctions.JS", "/js/SERVERFUNCTIONS.js", "/js/./serverfunctions.JS"}) {
        EXPECT_EQ(get(other).status, 404) << other;
    }
    for (const auto& entry : fs::directory_iterator(executableDir() / "js")) {
        EXPECT_NE(toLowerAscii(entry.path().filename().string()), "serverfunctions.js") << entry.path();
    }
    // The proxy name in any other existing folder is also 404 and leaves no file there.
    const auto elsewhere = uniqueName("static");
    fs::create_directories(executableDir() / elsewhere);
    EXPECT_EQ(get("/" + elsewhere + "/serverfunctions.js").status, 404);
    EXPECT_FALSE(fs::exists(executableDir() / elsewhere / "serverfunctions.js"));
    fs::remove_all(executableDir() / elsewhere);
}

// Not a ClientProxy test: that set-up removes the shared proxy file, which
// the test above may be working on in another process.
TEST_F(StaticFiles, NoFolderIsCreatedForTheClientProxy) {
    // A proxy path under a missing folder gets 404 and must not create that folder.
    const auto missing = uniqueName("nofolder");
    EXPECT_EQ(get("/" + missing + "/serverfunctions.js").status, 404);
    EXPECT_FALSE(fs::exists(executableDir() / missing));
}

}  // namespace
}  // namespace molvanta::web::test
