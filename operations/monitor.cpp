#include "operations/monitor.h"

#include "common/settings.h"
#include "db/session_conventions.h"
#include "rest/request_parsing.h"
#include "operations/monitor_queries.h"
#include "web/server_container.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace molvanta::web {

namespace {

constexpr std::string_view pagePath = "/monitor";
constexpr std::string_view apiPrefix = "/monitor/api/";
constexpr const char* sessionEnded = "Your monitor session has ended. Sign in again.";

WebResponse jsonAnswer(int status, const Json& body) {
    WebResponse response;
    response.status = status;
    response.contentType = "application/json; charset=utf-8";
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return response;
}

WebResponse errorAnswer(int status, const std::string& message) { return jsonAnswer(status, {{"error", message}}); }

WebResponse page() {
    std::ifstream file(executableDir() / "monitor" / "index.html", std::ios::binary);
    if (!file) return errorAnswer(404, "The monitor page is not installed: monitor/index.html beside the server");
    std::ostringstream content;
    content << file.rdbuf();
    WebResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.headers = {{"Cache-Control", "no-cache"},
                        {"Content-Security-Policy",
                         "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Referrer-Policy", "no-referrer"}};
    response.body = content.str();
    return response;
}

// A connection that logs in with the session's credentials, like the
// connections of the server classes.
db::Connection erpConnection() {
    db::Connection connection;
    connection.beforeConnect = [](db::Connection& c) { db::copySessionCredentials(c); };
    connection.afterConnect = [](db::Connection& c) { db::enableErpRole(c); };
    return connection;
}

WebResponse signIn(const WebRequest& request) {
    auto* server = DSServer();
    auto* auth = DSAuthenticationManager();
    if (!server || !auth) return errorAnswer(503, "The REST server is not running");
    auto session = server->sessions().create();
    rest::CurrentSessionScope scope(session);
    const auto credentials = rest::parseBasicCredentials(request.header("Authorization"));
    bool valid = true;
    if (auth->userAuthenticate) auth->userAuthenticate(*session, credentials.user, credentials.password, valid);
    try {
        if (!valid) throw db::DatabaseError("The user name or password was not accepted");
        erpConnection().open();
    } catch (const std::exception& error) {
        server->sessions().terminate(session->id());
        return errorAnswer(403, error.what());
    }
    return jsonAnswer(200, {{"session", session->id()},
                            {"user", session->get("username")},
                            {"database", session->get("database")}});
}

std::shared_ptr<rest::Session> requestSession(const WebRequest& request) {
    auto* server = DSServer();
    const auto id = rest::headerEntry(request.header("Pragma"), "dssession");
    if (!server || !id || id->empty()) return nullptr;
    return server->sessions().find(*id);
}

std::optional<std::int64_t> number(const std::string& text) {
    std::int64_t value = 0;
    const auto end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

// A filter value that must be a whole number when given.
std::optional<std::int64_t> numberParameter(const std::string& name, const std::string& text) {
    if (text.empty()) return std::nullopt;
    if (auto value = number(text)) return value;
    throw std::invalid_argument("The filter " + name + " must be a whole number, not \"" + text + "\"");
}

LogFilter logFilter(const WebRequest& request) {
    LogFilter filter;
    for (const auto& [name, value] : request.queryParameters()) {
        if (name == "resource") filter.resource = numberParameter(name, value);
        else if (name == "situation") filter.situation = value;
        else if (name == "key") filter.key = value;
        else if (name == "pending") filter.pendingOnly = value == "1" || value == "true";
        else if (name == "before") filter.before = numberParameter(name, value);
    }
    return filter;
}

WebResponse readErp(const WebRequest& request, std::string_view call) {
    auto connection = erpConnection();
    if (call == "resources") return jsonAnswer(200, readResources(connection));
    if (call == "log") return jsonAnswer(200, readLog(connection, logFilter(request)));
    if (call.starts_with("log/")) {
        const auto id = number(std::string(call.substr(4)));
        if (!id) return errorAnswer(404, "No such exchange");
        if (auto exchange = readExchange(connection, *id)) return jsonAnswer(200, *exchange);
        return errorAnswer(404, "No exchange " + std::to_string(*id) + " in the integration log");
    }
    return errorAnswer(404, "No such monitor call");
}

WebResponse serveApi(const WebRequest& request, std::string_view call) {
    if (call == "session" && request.method == "POST") return signIn(request);
    const auto session = requestSession(request);
    if (!session) return errorAnswer(403, sessionEnded);
    if (call == "session" && request.method == "DELETE") {
        DSServer()->sessions().terminate(session->id());
        return jsonAnswer(200, {{"signedOut", true}});
    }
    if (request.method != "GET") return errorAnswer(405, "Use GET");
    rest::CurrentSessionScope scope(session);
    try {
        return readErp(request, call);
    } catch (const std::invalid_argument& error) {
        return errorAnswer(400, error.what());
    } catch (const std::exception& error) {
        return errorAnswer(500, error.what());
    }
}

}  // namespace

std::optional<WebResponse> serveMonitor(const WebRequest& request) {
    std::string_view path = request.path;
    if (path == pagePath || path == "/monitor/") return page();
    if (!path.starts_with(apiPrefix)) return std::nullopt;
    path.remove_prefix(apiPrefix.size());
    return serveApi(request, path);
}

}  // namespace molvanta::web
