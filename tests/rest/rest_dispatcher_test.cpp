/*
 * Drives RestDispatcher end to end for two contexts sharing one RestServer and
 * AuthenticationManager: datasnap wraps answers in {"result":[...]}, while api returns the bare
 * value. Probe is a server class that reports the call context it sees and counts live instances;
 * through Rendezvous it can hold two calls together to show they run at once. The fixture
 * registers Probe's methods and a hand-built Args method. It installs authentication and
 * authorization events that record their calls under a mutex, and it moves time with FakeClock so
 * session expiry is deterministic.
 */
#include "rest/rest_server.h"

#include "common/call_context.h"
#include "common/retry_later.h"

#include "fake_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace molvanta::rest {
namespace {

using namespace std::chrono_literals;

// Waits until `count` calls are inside a method at once (or a timeout, so a
// broken engine fails the test instead of hanging it).
class Rendezvous {
public:
    // The count is how many arrivals are needed before anyone is released.
    explicit Rendezvous(int count) : remaining_(count) {}
    bool arriveAndWait() {
        std::unique_lock lock(mutex_);
        // The last arrival wakes the others; its own wait_for sees the predicate already true and
        // returns at once.
        if (--remaining_ <= 0) changed_.notify_all();
        return changed_.wait_for(lock, 10s, [&] { return remaining_ <= 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int remaining_;
};

// A server class that reports what it sees.
class Probe : public ServerInstance {
public:
    // These are static so tests can read them after instances are gone; each test expects alive to
    // be back at 0 once its responses are released.
    static inline std::atomic<int> alive{0};
    // Set true only if the destructor sees the same non-empty user that the constructor saw, which
    // shows the instance was destroyed while its session's context was still in place.
    static inline std::atomic<bool> destroyedInSession{false};
    // When set, each Whoami waits at the rendezvous. The concurrency test sets it back to nullptr
    // so later calls do not wait on a finished object.
    static inline Rendezvous* rendezvous = nullptr;

    // Records the caller's user at construction, to compare with what the methods and the
    // destructor see.
    Probe() : userAtCreation_(callContext().user) { ++alive; }
    ~Probe() override {
        --alive;
        destroyedInSession = callContext().user == userAtCreation_ && !userAtCreation_.empty();
    }

    MethodResult Echo(std::string first, std::string second) { return Json{{"first", first}, {"second", second}}; }
    // Reached through POST, which the dispatcher resolves to the method name prefixed with update.
    MethodResult updateEcho(std::string first) { return Json{{"updated", first}}; }
    MethodResult Twice(double number, std::string operation) {
        return Json{{"number", number * 2}, {"operation", operation}};
    }
    MethodResult Nothing() { return std::nullopt; }
    MethodResult Fail(std::string message) { throw std::runtime_error(message); }
    // Throws a non-exception value to exercise the dispatcher's fallback message.
    MethodResult Odd() { throw 42; }
    // The 17 passed to RetryLater appears as the Retry-After header of a 429 answer.
    MethodResult Later(std::string message) { throw RetryLater(message, 17); }
    MethodResult Whoami() {
        if (rendezvous && !rendezvous->arriveAndWait()) throw std::runtime_error("calls were not concurrent");
        bool otherThreadSeesSession = true;
        // A fresh thread sees a null password, which shows the call context belongs to the calling
        // thread. The join completes before the flag is read.
        std::thread([&] { otherThreadSeesSession = callContext().password != nullptr; }).join();
        const auto& caller = callContext();
        return Json{{"user", caller.user},
                    {"password", callerPassword()},
                    {"database", caller.database},
                    {"sameInConstructor", caller.user == userAtCreation_},
                    {"otherThreadSeesSession", otherThreadSeesSession},
                    {"instance", reinterpret_cast<std::uintptr_t>(this)}};
    }

private:
    std::string userAtCreation_;
};

// Reports the kind of every bound argument, to see nulls and numbers as
// the engine passes them.
MethodInfo argumentKinds() {
    MethodInfo info;
    info.name = "Args";
    info.params = {{"a", ParamType::Text}, {"b", ParamType::Number}, {"c", ParamType::Text}};
    // invoke is written by hand instead of with method(), so it sees the raw Argument variants:
    // monostate for null, string for text, and double for numbers.
    info.invoke = [](ServerInstance&, const std::vector<Argument>& args) -> MethodResult {
        auto kinds = Json::array();
        for (const auto& arg : args) {
            if (std::holds_alternative<std::monostate>(arg)) kinds.push_back(nullptr);
            else if (const auto* text = std::get_if<std::string>(&arg)) kinds.push_back("text:" + *text);
            else kinds.push_back(std::get<double>(arg));
        }
        return Json{{"args", kinds}};
    };
    return info;
}

class RestDispatcherTest : public ::testing::Test {
protected:
    // The server reads the fake clock, so sessions age only when time.advance is called.
    RestDispatcherTest() : server(time.clock()) {
        server.registry().registerClass(
            {"Probe",
             factory<Probe>(),
             {method("Echo", &Probe::Echo, {"first", "second"}), method("updateEcho", &Probe::updateEcho, {"first"}),
              method("Twice", &Probe::Twice, {"number", "operation"}), method("Nothing", &Probe::Nothing, {}),
              method("Fail", &Probe::Fail, {"message"}), method("Odd", &Probe::Odd, {}),
              method("Later", &Probe::Later, {"message"}),
              method("Whoami", &Probe::Whoami, {}), argumentKinds()}});
        // Accepts every caller and stores the database, user and password in the session, where
        // Whoami reads them back through callContext.
        auth.userAuthenticate = [this](Session& session, const std::string& user, const std::string& password,
                                       bool& valid) {
            const std::lock_guard lock(eventsMutex);  // concurrent calls raise events at once
            ++authentications;
            session.put("database", "ERP");
            session.put("username", user);
            session.put("password", password);
            valid = true;
        };
        // Records each qualified name, so tests can see which method the dispatcher resolved.
        auth.userAuthorize = [this](const std::string& qualified, bool& valid) {
            const std::lock_guard lock(eventsMutex);
            authorized.push_back(qualified);
            valid = true;
        };
    }

    RestResponse call(std::string path, std::string verb = "GET", std::string authorization = "",
                      std::string pragma = "", std::vector<std::pair<std::string, std::string>> query = {}) {
        // Only paths starting with /api go to the api dispatcher; everything else, malformed
        // contexts included, goes to datasnap.
        auto& dispatcher = path.starts_with("/api") ? api : datasnap;
        return dispatcher.dispatch({std::move(verb), std::move(path), std::move(query), std::move(authorization),
                                    std::move(pragma)});
    }

    static std::string header(const RestResponse& response, const std::string& name) {
        for (const auto& [key, value] : response.headers) {
            if (key == name) return value;
        }
        return {};
    }

    static std::string sessionOf(const RestResponse& response) {
        std::smatch match;
        const auto pragma = header(response, "Pragma");
        return std::regex_match(pragma, match, std::regex("dssession=([0-9a-f]{32}),dssessionexpires=\\d+"))
                   ? match[1].str()
                   : std::string{};
    }

    static Json body(const RestResponse& response) { return Json::parse(response.body); }

    testing::FakeClock time;
    RestServer server;
    AuthenticationManager auth;
    // The two dispatchers differ in context and in the last flag, which decides whether results
    // are wrapped in a result array (datasnap) or sent bare (api).
    RestDispatcher datasnap{server, auth, "datasnap/", "rest/", false};
    RestDispatcher api{server, auth, "api/", "rest/", true};
    // Guards authentications and authorized, which concurrent calls update together.
    std::mutex eventsMutex;
    int authentications = 0;
    std::vector<std::string> authorized;
};

// This is the body of every refusal of an unknown, expired or evicted session id.
const std::string expiredBody =
    R"({"SessionExpired":"The specified session has expired due to inactivity or was an invalid Session ID"})";

TEST_F(RestDispatcherTest, EnvelopesOfBothContexts) {
    struct Case {
        std::string path, body;
    };
    // Context and protocol match regardless of case, and a missing trailing argument binds as
    // empty text. Non-ASCII text and '/' in a decoded segment come back escaped in the answer.
    const std::vector<Case> cases = {
        {"/datasnap/rest/Probe/Echo/12/I", R"({"result":[{"first":"12","second":"I"}]})"},
        {"/api/rest/Probe/Echo/12/I", R"({"first":"12","second":"I"})"},
        {"/datasnap/rest/Probe/Nothing", R"({"result":[null]})"},
        {"/api/rest/Probe/Nothing", "null"},
        {"/DataSnap/REST/Probe/Echo/x", R"({"result":[{"first":"x","second":""}]})"},
        {"/datasnap/rest/Probe/Echo/caf%C3%A9/a%2Fb", R"({"result":[{"first":"caf\u00E9","second":"a\/b"}]})"},
    };
    for (const auto& c : cases) {
        const auto response = call(c.path);
        EXPECT_EQ(response.status, 200) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
    // Instances live only as long as their response, and these responses were temporaries, so none
    // remain.
    EXPECT_EQ(Probe::alive, 0);
    EXPECT_EQ(authorized.front(), "Probe.Echo");
}

TEST_F(RestDispatcherTest, ContextAndProtocolErrors) {
    auto response = call("/datasnapx/rest/Probe/Nothing");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "Expected datasnap context in request /datasnapx/rest/Probe/Nothing");

    response = call("/datasnap/json/Probe/Nothing");
    EXPECT_EQ(response.status, 501);
    EXPECT_EQ(response.body,
              "Specified protocol in request /datasnap/json/Probe/Nothing is not supported. "
              "Current supported protocols are: rest, json, tunnel");
    // Context and protocol errors are plain text sent before any session is opened, with no
    // headers and no authentication event.
    EXPECT_TRUE(response.headers.empty());
    EXPECT_EQ(authentications, 0);
}

TEST_F(RestDispatcherTest, CallErrorsAreErrorObjectsInBothContexts) {
    const std::string invalid =
        "Invalid request format. /className/methodName and eventual parameters expected.";
    struct Case {
        std::string path, message;
    };
    // Path-shape errors, unknown classes or methods (names match case-sensitively), surplus
    // arguments and method failures all answer 500 with an error object. A trailing slash counts
    // as one more, empty argument, as with Nothing/.
    const std::vector<Case> cases = {
        {"/datasnap/rest", invalid},
        {"/datasnap/rest/", invalid},
        {"/datasnap/rest/Probe", invalid},
        {"/datasnap/rest/Probe/", invalid},
        {"/datasnap/rest//Echo", invalid},
        {"/api/rest/Probe/Missing", "Probe.Missing method not found in the server method list"},
        {"/api/rest/Nobody/Echo", "Nobody.Echo method not found in the server method list"},
        {"/api/rest/probe/echo", "probe.echo method not found in the server method list"},
        {"/datasnap/rest/Probe/Echo/1/2/3",
         "Server method Probe.Echo consumed only 2 input parameters out of 3. Either call with more parameters or "
         "change method definition."},
        {"/datasnap/rest/Probe/Nothing/",
         "Server method Probe.Nothing consumed only 0 input parameters out of 1. Either call with more parameters "
         "or change method definition."},
        {"/api/rest/Probe/Fail/Sem%20conex%C3%A3o", "Sem conex\xC3\xA3o"},
        {"/api/rest/Probe/Odd", "The server method failed with an unknown error"},
        {"/api/rest/Probe/Twice/12abc/I", "Parameter number of Probe.Twice expects a number, got \"12abc\""},
        {"/api/rest/Probe/Twice//I", "Parameter number of Probe.Twice expects a number, got \"\""},
        {"/api/rest/Probe/Echo/50%", "Invalid percent-encoding in request segment 50%"},
    };
    for (const auto& c : cases) {
        const auto response = call(c.path);
        EXPECT_EQ(response.status, 500) << c.path;
        EXPECT_EQ(body(response), (Json{{"error", c.message}})) << c.path;
        EXPECT_FALSE(sessionOf(response).empty()) << "a session was opened, so it is announced: " << c.path;
    }
    EXPECT_EQ(call("/api/rest/Probe/Fail/%C3%A9").body, R"({"error":"\u00E9"})");
    EXPECT_EQ(Probe::alive, 0);
}

TEST_F(RestDispatcherTest, ACallHeldBackAsksTheCallerToWait) {
    for (const std::string context : {"/api/rest", "/datasnap/rest"}) {
        const auto response = call(context + "/Probe/Later/Espere%2017%20s");
        // RetryLater maps to 429 in both contexts, with Retry-After taken from its seconds value.
        EXPECT_EQ(response.status, 429);
        EXPECT_EQ(body(response), (Json{{"error", "Espere 17 s"}}));
        const auto retryAfter = std::find_if(response.headers.begin(), response.headers.end(),
                                             [](const auto& h) { return h.first == "Retry-After"; });
        ASSERT_NE(retryAfter, response.headers.end());
        EXPECT_EQ(retryAfter->second, "17");
    }
}

TEST_F(RestDispatcherTest, VerbsMapToPrefixedMethods) {
    // POST, PUT and DELETE look up the method name prefixed with update, accept and cancel; GET
    // uses the name as it is.
    auto response = call("/datasnap/rest/Probe/Echo/7", "POST");
    EXPECT_EQ(response.body, R"({"result":[{"updated":"7"}]})");
    EXPECT_EQ(authorized.back(), "Probe.updateEcho");

    EXPECT_EQ(body(call("/datasnap/rest/Probe/Echo/7", "PUT")),
              (Json{{"error", "Probe.acceptEcho method not found in the server method list"}}));
    EXPECT_EQ(body(call("/datasnap/rest/Probe/Echo/7", "DELETE")),
              (Json{{"error", "Probe.cancelEcho method not found in the server method list"}}));

    // Verbs are case-sensitive, so lower-case get is refused with 405 and an Allow list, just like
    // PATCH.
    for (const std::string verb : {"PATCH", "HEAD", "OPTIONS", "get"}) {
        response = call("/datasnap/rest/Probe/Echo/7", verb);
        EXPECT_EQ(response.status, 405) << verb;
        EXPECT_EQ(header(response, "Allow"), "GET, POST, PUT, DELETE");
        EXPECT_TRUE(body(response).contains("error"));
    }
}

TEST_F(RestDispatcherTest, ArgumentsBindNullsEmptiesAndNumbers) {
    struct Case {
        std::string arguments;
        Json args;
    };
    // Missing trailing arguments and literal null bind as null, while an encoded null and an empty
    // segment bind as text. Numbers bind as doubles, so 1e3 gives 1000.
    const std::vector<Case> cases = {
        {"", Json::array({nullptr, nullptr, nullptr})},
        {"/x", Json::array({"text:x", nullptr, nullptr})},
        {"/null/null/null", Json::array({nullptr, nullptr, nullptr})},
        {"/%6Eull/1/", Json::array({"text:null", 1.0, "text:"})},
        {"//-2.5/%20", Json::array({"text:", -2.5, "text: "})},
        {"/a/1e3/b", Json::array({"text:a", 1000.0, "text:b"})},
    };
    for (const auto& c : cases) {
        const auto response = call("/api/rest/Probe/Args" + c.arguments);
        EXPECT_EQ(response.status, 200) << c.arguments << ' ' << response.body;
        EXPECT_EQ(body(response)["args"], c.args) << c.arguments;
    }
    EXPECT_EQ(call("/api/rest/Probe/Twice/4711/I").body, R"({"number":9422,"operation":"I"})");
    // A null reaches a typed C++ parameter as its default value: 0 for the double and "" for the
    // string.
    EXPECT_EQ(call("/api/rest/Probe/Twice/null").body, R"({"number":0,"operation":""})");
}

TEST_F(RestDispatcherTest, NewSessionIsAuthenticatedAndAnnounced) {
    auto response = call("/api/rest/Probe/Whoami", "GET", "Basic YW5hOnA6dw==");  // ana:p:w
    std::smatch match;
    const auto pragma = header(response, "Pragma");
    ASSERT_TRUE(std::regex_match(pragma, match, std::regex("dssession=([0-9a-f]{32}),dssessionexpires=(\\d+)")))
        << pragma;
    EXPECT_EQ(match[2].str(), "1200000");
    EXPECT_EQ(authentications, 1);
    const auto who = body(response);
    EXPECT_EQ(who["user"], "ana");
    EXPECT_EQ(who["password"], "p:w");
    EXPECT_EQ(who["database"], "ERP");
    // The instance is built inside the call context, so its constructor already saw the same user.
    EXPECT_EQ(who["sameInConstructor"], true);
    EXPECT_EQ(who["otherThreadSeesSession"], false);
    EXPECT_EQ(Probe::alive, 1);  // kept with the answer until it is written
    // Releasing the instance runs its destructor, and destroyedInSession shows the session's
    // context was still in effect at that point.
    response.instance.reset();
    EXPECT_EQ(Probe::alive, 0);
    EXPECT_TRUE(Probe::destroyedInSession);
    // Once the call is done, the calling thread's context no longer holds a password.
    EXPECT_FALSE(callContext().password);

    // A call with no Authorization still authenticates, and gets an empty user and password.
    const auto anonymous = body(call("/api/rest/Probe/Whoami"));
    EXPECT_EQ(anonymous["user"], "");
    EXPECT_EQ(anonymous["password"], "");
}

TEST_F(RestDispatcherTest, SessionIsReusedWithoutNewAuthentication) {
    const auto id = sessionOf(call("/api/rest/Probe/Whoami", "GET", "Basic YW5hOnNlY3JldA=="));  // ana:secret
    ASSERT_FALSE(id.empty());
    const std::string other = "Basic Ym9iOngx";  // bob:x1

    const std::vector<RestResponse> reuses = {
        call("/api/rest/Probe/Whoami", "GET", other, "no-cache,dssession=" + id),
        call("/datasnap/rest/Probe/Whoami", "GET", other, "", {{"SID", id}}),
        call("/api/rest/Probe/Whoami", "GET", other, "", {{"sessionid", id}}),
        call("/api/rest/Probe/Whoami", "GET", other, "dssession=ffffffffffffffffffffffffffffffff", {{"Sid", id}}),
    };
    for (const auto& response : reuses) {
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(sessionOf(response), id);
        auto who = body(response);
        if (who.contains("result")) who = who["result"][0];
        EXPECT_EQ(who["user"], "ana");
    }
    // Only the first call ran authentication; every reuse skipped it.
    EXPECT_EQ(authentications, 1);
}

TEST_F(RestDispatcherTest, ExpiredUnknownAndTerminatedSessionsAreRefused) {
    const auto id = sessionOf(call("/api/rest/Probe/Nothing"));
    const auto refused = [&](const RestResponse& response) {
        EXPECT_EQ(response.status, 403);
        EXPECT_EQ(response.reason, "Session has expired");
        EXPECT_EQ(response.body, expiredBody);
        EXPECT_EQ(header(response, "Pragma"), "");
    };

    refused(call("/api/rest/Probe/Nothing", "GET", "", "dssession=0123456789abcdef0123456789abcdef"));
    refused(call("/datasnap/rest/Probe/Nothing", "GET", "", "", {{"SESSIONID", "nonsense"}}));
    refused(call("/datasnap/rest/Probe/Missing", "GET", "", "dssession=nonsense"));

    // Just under the 1,200,000 ms lifetime the id is still accepted, and it is announced again
    // with the full lifetime.
    time.advance(1'199'000ms);
    auto response = call("/api/rest/Probe/Nothing", "GET", "", "dssession=" + id);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Pragma"), "dssession=" + id + ",dssessionexpires=1200000");
    time.advance(1'200'000ms);
    refused(call("/api/rest/Probe/Nothing", "GET", "", "dssession=" + id));

    const auto fresh = sessionOf(call("/api/rest/Probe/Nothing"));
    server.sessions().terminateAll();
    // terminateAll drops every session, so an old id is refused while a call with no id simply
    // opens a new session.
    refused(call("/api/rest/Probe/Nothing", "GET", "", "dssession=" + fresh));
    EXPECT_EQ(call("/api/rest/Probe/Nothing").status, 200);  // coming back without an id works
}

TEST(RestDispatcherCeiling, AnEvictedSessionIsAnsweredAsExpired) {
    testing::FakeClock time;
    // The second argument caps live sessions at two.
    RestServer server(time.clock(), 2);
    AuthenticationManager auth;
    RestDispatcher api{server, auth, "api/", "rest/", true};
    const auto callWith = [&](const std::string& pragma) {
        // No class named Nothing is registered; each call still opens or checks a session before
        // the method lookup fails, and that is all this test needs.
        return api.dispatch({"GET", "/api/rest/Nothing/Here", {}, "", pragma});
    };
    const auto pragmaOf = [](const RestResponse& response) {
        const auto& value = response.headers.at(0).second;
        return value.substr(0, value.find(','));
    };
    const auto first = pragmaOf(callWith(""));
    callWith("");
    callWith("");  // the ceiling of two ends the first session

    const auto response = callWith(first);
    EXPECT_EQ(response.status, 403);
    EXPECT_EQ(response.reason, "Session has expired");
    EXPECT_EQ(response.body, expiredBody);
    // The refused call opened no new session, so only the two newest remain.
    EXPECT_EQ(server.sessions().size(), 2u);
}

TEST_F(RestDispatcherTest, ConcurrentCallsGetTheirOwnInstanceAndSession) {
    Rendezvous both(2);
    // Each Whoami waits for the other to arrive, so the two calls are inside the server at the
    // same time.
    Probe::rendezvous = &both;
    auto first = std::async(std::launch::async, [&] {
        return body(call("/api/rest/Probe/Whoami", "GET", "Basic YW5hOnNlY3JldA=="));  // ana
    });
    auto second = std::async(std::launch::async, [&] {
        return body(call("/api/rest/Probe/Whoami", "GET", "Basic Ym9iOngx"));  // bob
    });
    const auto a = first.get();
    const auto b = second.get();
    Probe::rendezvous = nullptr;
    ASSERT_TRUE(a.contains("user")) << a;
    ASSERT_TRUE(b.contains("user")) << b;
    EXPECT_EQ(a["user"], "ana");
    EXPECT_EQ(b["user"], "bob");
    // Overlapping calls still get separate instances and sessions.
    EXPECT_NE(a["instance"], b["instance"]);
    EXPECT_EQ(Probe::alive, 0);
}

TEST_F(RestDispatcherTest, EventsCanRefuse) {
    // A refused authorization answers 500 with an error object, after the session was already
    // opened.
    auth.userAuthorize = [](const std::string&, bool& valid) { valid = false; };
    auto response = call("/api/rest/Probe/Nothing");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(body(response), (Json{{"error", "The call of Probe.Nothing was not authorized"}}));

    auth.userAuthenticate = [](Session&, const std::string&, const std::string&, bool& valid) { valid = false; };
    response = call("/api/rest/Probe/Nothing");
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(header(response, "Pragma"), "");
    EXPECT_EQ(server.sessions().size(), 1u);  // only the first call's session
}

TEST(ServerClassRegistry, RefusesDuplicateAndNamelessClasses) {
    ServerClassRegistry registry;
    registry.registerClass({"Probe", factory<Probe>(), {}});
    // Duplicate names and empty names both throw std::invalid_argument.
    EXPECT_THROW(registry.registerClass({"Probe", factory<Probe>(), {}}), std::invalid_argument);
    EXPECT_THROW(registry.registerClass({"", factory<Probe>(), {}}), std::invalid_argument);
    // Class lookup is case-sensitive.
    EXPECT_EQ(registry.findClass("probe"), nullptr);
    EXPECT_NE(registry.findClass("Probe"), nullptr);
}

}  // namespace
}  // namespace molvanta::rest
