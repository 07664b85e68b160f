/*
 * Support for the web tests: the TWebTest server class whose methods the tests call over REST,
 * Gates that hold handler threads until a test opens them, an HTTP helper that returns status,
 * reason and body, and the WebServerTest fixture. The fixture writes a config file, builds a
 * ServerAssembly, registers TWebTest in its registry and starts the listener on a free port. The
 * two gates are process-wide statics reset at each SetUp, and TearDown stops the listener before
 * destroying the container and the config file.
 */
#include "web_test_support.h"

#include "common/call_context.h"

#include <Poco/Net/HTTPRequest.h>
#include <Poco/StreamCopier.h>

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace molvanta::web::test {

namespace {

// Fail throws to produce a 500, Block waits at blockGate until a test opens it, and SlowTeardown
// flags the instance so its destructor waits at teardownGate.
struct TWebTest : rest::ServerInstance {
    ~TWebTest() override {
        if (slowTeardown) teardownGate().enter();
    }
    bool slowTeardown = false;

    rest::MethodResult Echo(std::string text) { return rest::Json{{"text", text}}; }
    rest::MethodResult Twice(double value) { return rest::Json{{"value", value * 2}}; }
    rest::MethodResult Nothing() { return std::nullopt; }
    rest::MethodResult Fail() { throw std::runtime_error("deliberate failure"); }
    rest::MethodResult Block() {
        blockGate().enter();
        return rest::Json{{"released", true}};
    }
    rest::MethodResult SlowTeardown() {
        slowTeardown = true;
        return rest::Json{{"answered", true}};
    }
    rest::MethodResult Session() {
        const auto& caller = callContext();
        return rest::Json{{"database", caller.database}, {"username", caller.user}, {"password", callerPassword()}};
    }
};

}  // namespace

Reply send(Poco::Net::HTTPClientSession& session, const std::string& method, const std::string& target,
           const Headers& headers, const std::string& body) {
    Poco::Net::HTTPRequest request(method, target, Poco::Net::HTTPMessage::HTTP_1_1);
    for (const auto& [name, value] : headers) request.set(name, value);
    // Content-Length is set only for a non-empty body.
    if (!body.empty()) request.setContentLength(static_cast<std::streamsize>(body.size()));
    session.sendRequest(request) << body;
    Reply reply;
    auto& in = session.receiveResponse(reply.response);
    // The whole body is read before returning, so a keep-alive session can carry the next request.
    Poco::StreamCopier::copyToString(in, reply.body);
    reply.status = reply.response.getStatus();
    reply.reason = reply.response.getReason();
    return reply;
}

// Counts the entry and wakes waitForEntered before blocking; once open, later entrants pass
// straight through until reset.
void Gate::enter() {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
}

// Returns as soon as at least count threads have entered, for example after the 32nd for
// waitForEntered(32).
void Gate::waitForEntered(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= count; });
}

void Gate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

// Notifies no one, since it runs in SetUp before any handler can be waiting.
void Gate::reset() {
    std::lock_guard lock(mutex_);
    entered_ = 0;
    open_ = false;
}

Gate& blockGate() {
    // A function-local static, so one gate per process is shared by every test and handler thread.
    static Gate gate;
    return gate;
}

Gate& teardownGate() {
    static Gate gate;
    return gate;
}

void registerTestClass(rest::ServerClassRegistry& registry) {
    // The parameter name lists fix how many path segments a method consumes: Echo takes one, so
    // Echo/x/y leaves one over and fails.
    registry.registerClass({"TWebTest",
                            rest::factory<TWebTest>(),
                            {rest::method("Echo", &TWebTest::Echo, {"text"}),
                             rest::method("Twice", &TWebTest::Twice, {"value"}),
                             rest::method("Nothing", &TWebTest::Nothing, {}),
                             rest::method("Fail", &TWebTest::Fail, {}),
                             rest::method("Block", &TWebTest::Block, {}),
                             rest::method("SlowTeardown", &TWebTest::SlowTeardown, {}),
                             rest::method("Session", &TWebTest::Session, {})}});
}

void WebServerTest::SetUp() {
    // Resetting first keeps a gate opened by an earlier test from letting Block through at once.
    blockGate().reset();
    teardownGate().reset();
    // Written before the assembly is built; the tests expect its Database value back as
    // WEBTEST_DB.
    configFile_ = std::make_unique<molvanta::test::ScopedConfigFile>("[Server]\nDatabase=WEBTEST_DB\n");
    container_ = std::make_unique<host::ServerAssembly>();
    registerTestClass(container_->DSServer1().registry());
    // Port 0 lets the system pick a free port, which port() then reports.
    listener_.setDefaultPort(0);
    listener_.start();
}

void WebServerTest::TearDown() {
    // The listener stops first, so no request is still running while the container is destroyed.
    listener_.stop();
    container_.reset();
    configFile_.reset();
}

std::unique_ptr<Poco::Net::HTTPClientSession> WebServerTest::session() {
    auto client = std::make_unique<Poco::Net::HTTPClientSession>("127.0.0.1", static_cast<Poco::UInt16>(port()));
    // One client per call, kept alive so tests such as the POST case can send a second request on
    // it.
    client->setKeepAlive(true);
    return client;
}

Reply WebServerTest::request(const std::string& method, const std::string& target, const Headers& headers,
                             const std::string& body) {
    auto client = session();
    return send(*client, method, target, headers, body);
}

Reply WebServerTest::get(const std::string& target, const Headers& headers) { return request("GET", target, headers); }

ScopedFile::ScopedFile(std::filesystem::path path, const std::string& content) : path_(std::move(path)) {
    // The folder is recorded only when this object creates it, so the destructor never removes a
    // folder that already existed.
    if (!std::filesystem::exists(path_.parent_path())) {
        createdFolder_ = path_.parent_path();
        std::filesystem::create_directories(createdFolder_);
    }
    std::ofstream(path_, std::ios::binary) << content;
}

ScopedFile::~ScopedFile() {
    // The error_code overloads keep the destructor from throwing when the file or folder is
    // already gone.
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    if (!createdFolder_.empty()) std::filesystem::remove_all(createdFolder_, ec);
}

// The process id keeps names apart between test processes running at once, for example
// "webtest-4242-static".
std::string uniqueName(const std::string& stem) { return "webtest-" + std::to_string(::getpid()) + "-" + stem; }

}  // namespace molvanta::web::test
