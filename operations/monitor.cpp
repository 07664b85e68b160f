#include "operations/monitor.h"

#include "common/error_answers.h"
#include "common/journal.h"
#include "common/retry_later.h"
#include "common/settings.h"
#include "db/database_errors.h"
#include "db/session_conventions.h"
#include "db/sign_in_guard.h"
#include "rest/request_parsing.h"
#include "operations/metrics.h"
#include "operations/monitor_language.h"
#include "operations/monitor_access.h"
#include "operations/monitor_queries.h"
#include "operations/operations.h"
#include "operations/resend.h"

#include "exchange/book.h"
#include "exchange/integration_log.h"
#include "web/server_container.h"
#include "web/web_file_dispatcher.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

namespace molvanta::operations {

using web::DSAuthenticationManager;
using web::DSServer;
using web::RestCall;

namespace {

constexpr std::string_view pagePath = "/monitor";
// Checked after the page path and the catalogue prefix in serveMonitor, and a path that matches
// none of the three is offered to pageFolderFile.
constexpr std::string_view apiPrefix = "/monitor/api/";
constexpr std::string_view cataloguePrefix = "/monitor/i18n/";
constexpr const char* sessionEnded = "Your monitor session has ended. Sign in again.";

// Every JSON answer of the monitor goes through monitorAnswer, so each one gets no-store and has
// its markup characters escaped.
WebResponse jsonAnswer(int status, const Json& body) { return monitorAnswer(status, body); }

// The page shows the message of `code` from its catalogue, filled in from
// the other members; the text is for other callers and the log. Without a
// code (database and system messages) the page shows the text as it is.
WebResponse errorAnswer(int status, const std::string& code, const std::string& message, Json details = Json::object()) {
    Json body = restErrorObject(message);
    if (!code.empty()) body["code"] = code;
    // Details are merged last, so a member of them with a name already in the body replaces that
    // member.
    body.update(details);
    return jsonAnswer(status, body);
}

// A sign-in the guard holds back: the caller is told how long to wait.
WebResponse waitAnswer(const RetryLater& refusal) {
    // The wait goes out twice, as retryAfter in the body for the page and as the standard
    // Retry-After header in whole seconds.
    auto answer = errorAnswer(429, "signInHeld", refusal.what(), {{"retryAfter", refusal.retryAfterSeconds()}});
    answer.headers.emplace_back("Retry-After", std::to_string(refusal.retryAfterSeconds()));
    return answer;
}

// The page and its files go out with these, by whatever path reaches them.
void withPageHeaders(WebResponse& response) {
    // Every header but Last-Modified is dropped, so headers set earlier (by the file dispatcher,
    // say) cannot stand beside or contradict the ones below.
    std::erase_if(response.headers, [](const auto& header) { return header.first != "Last-Modified"; });
    // The policy lets the page load only its own files, forbids framing, base and form targets,
    // and no-cache makes the browser revalidate each file.
    response.headers.insert(response.headers.end(),
                            {{"Cache-Control", "no-cache"},
                             {"Content-Security-Policy",
                              "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
                             {"X-Frame-Options", "DENY"},
                             {"X-Content-Type-Options", "nosniff"},
                             {"Referrer-Policy", "no-referrer"}});
}

// A file of the page, with the page's headers.
WebResponse pageFile(const std::filesystem::path& name, const std::string& contentType) {
    // Read in binary so the bytes go out unchanged; the name is always one this file chose, never
    // taken from the request.
    std::ifstream file(executableDir() / "monitor" / name, std::ios::binary);
    if (!file) {
        // No code, so the page, which could not load, is not needed to translate it: the text is
        // shown as it is.
        return errorAnswer(404, "",
                           "The monitor page is not installed: monitor/" + name.generic_string() + " beside the server");
    }
    std::ostringstream content;
    content << file.rdbuf();
    WebResponse response;
    response.contentType = contentType;
    withPageHeaders(response);
    response.body = content.str();
    return response;
}

// The page in the language the browser prefers: its script loads that
// catalogue unless the operator chose another on the page.
WebResponse page(const WebRequest& request) {
    auto response = pageFile("index.html", "text/html; charset=utf-8");
    // A missing page keeps its 404 and gets no Vary header.
    if (response.status != 200) return response;
    const std::string_view languageAttribute = "<html lang=\"";
    const auto at = response.body.find(languageAttribute);
    // The value runs from just after the first `<html lang="` to the next double quote; when
    // either is absent end stays npos and the page goes out unchanged.
    const auto end = at == std::string::npos ? at : response.body.find('"', at + languageAttribute.size());
    if (end != std::string::npos) {
        const auto start = at + languageAttribute.size();
        response.body.replace(start, end - start, monitorLanguage(request.header("Accept-Language")));
    }
    // The body now depends on Accept-Language, so caches must keep one copy per value of it.
    response.headers.emplace_back("Vary", "Accept-Language");
    return response;
}

// /monitor/i18n/<language>.json: the message catalogues, nothing else.
WebResponse catalogue(std::string_view name) {
    // Only a listed language followed by ".json" is served, so the requested name never reaches
    // the filesystem as a free path: "../index.html" matches none and gets the 404 below.
    for (const auto language : monitorLanguages) {
        if (name == std::string(language) + ".json") {
            return pageFile(std::filesystem::path("i18n") / name, "application/json; charset=utf-8");
        }
    }
    return errorAnswer(404, "", "The monitor has no catalogue " + std::string(name));
}

// A file of the page's folder, as the static route would find it ("/monitor/index.html",
// "/./monitor//%69ndex.html", ...), served here with the page's headers.
std::optional<WebResponse> pageFolderFile(const WebRequest& request) {
    // A dispatcher rooted at the executable folder resolves the path exactly as the static route
    // would, so "/./monitor//%69ndex.html" and "/monitor/index.html" name the same file.
    const web::WebFileDispatcher files(executableDir(), nullptr);
    const auto file = files.fileFor(request.path);
    if (!file) return std::nullopt;
    const auto relative = file->lexically_relative(executableDir());
    // Only files inside the monitor folder are claimed here; any other file returns nothing, so
    // this module gives no answer for it.
    if (relative.empty() || *relative.begin() != "monitor") return std::nullopt;
    auto answer = files.dispatch(request);
    // The dispatcher may itself give no answer; headers are set only on one it gives.
    if (answer) withPageHeaders(*answer);
    return answer;
}

// A connection that logs in with the session's credentials, like the
// connections of the server classes.
db::Connection erpConnection() {
    db::Connection connection;
    // The credentials are copied from the session in scope, which is why signIn and serveApi open
    // a CurrentSessionScope before any connection is opened.
    connection.beforeConnect = [](db::Connection& c) { db::copySessionCredentials(c); };
    connection.afterConnect = [](db::Connection& c) { db::enableErpRole(c); };
    return connection;
}

// The operator role, read on a session the ERP role was never set on. A
// database that cannot tell leaves the login seeing, not acting.
bool operatorRoleHeld() {
    // No afterConnect here, so the query sees the login's own grants, not those the ERP role adds.
    db::Connection connection;
    connection.beforeConnect = [](db::Connection& c) { db::copySessionCredentials(c); };
    try {
        return holdsOperatorRole(connection);
    } catch (const db::DatabaseError& error) {
        logLine(stderr, LogPriority::Warning,
                std::string("monitor: the session roles could not be read, so this sign-in may not act: ") + error.what());
        // Only database errors fall back to viewing; other exceptions, such as a guard's
        // RetryLater, reach signIn and end the sign-in.
        return false;
    }
}

// What the page learns of its sign-in: who, where, and whether it may act.
Json signedIn(const rest::Session& session) {
    return {{"user", session.get("username")},
            {"database", session.get("database")},
            {"mayAct", monitorStanding(session) == MonitorStanding::Operator},
            {"operatorRole", operatorRole()}};
}

// Order matters: the session exists first so the authentication hook and the connection can use
// it, and every failure after that terminates it so no half-made session is left behind.
WebResponse signIn(const WebRequest& request) {
    auto* server = DSServer();
    auto* auth = DSAuthenticationManager();
    if (!server || !auth) return errorAnswer(503, "serverStopped", "The REST server is not running");
    auto session = server->sessions().create();
    const auto credentials = rest::parseBasicCredentials(request.header("Authorization"));
    // Starts true, so when no authentication hook is installed the database login alone decides.
    bool valid = true;
    if (auth->userAuthenticate) auth->userAuthenticate(*session, credentials.user, credentials.password, valid);
    const rest::CurrentSessionScope scope(session);
    bool mayAct = false;
    try {
        if (!valid) throw db::DatabaseError("The user name or password was not accepted");
        // Opening the connection is the real test of the login; the guard may refuse it with
        // RetryLater.
        erpConnection().open();
        mayAct = operatorRoleHeld();
    } catch (const RetryLater& refusal) {
        server->sessions().terminate(session->id());
        return waitAnswer(refusal);
    } catch (const std::exception& error) {
        server->sessions().terminate(session->id());
        return errorAnswer(403, "signInRefused", error.what());
    }
    // The standing is written only after every check passed; until then requestSession would
    // refuse this session.
    markMonitorSignIn(*session, mayAct);
    Json body{{"session", session->id()}};
    body.update(signedIn(*session));
    auto answer = jsonAnswer(200, body);
    // Names the user for the access log.
    answer.operatorName = session->get("username");
    return answer;
}

std::shared_ptr<rest::Session> requestSession(const WebRequest& request) {
    auto* server = DSServer();
    const auto id = rest::headerEntry(request.header("Pragma"), "dssession");
    if (!server || !id || id->empty()) return nullptr;
    auto session = server->sessions().find(*id);
    // A REST session, made for any caller, has no standing here.
    if (!session || monitorStanding(*session) == MonitorStanding::None) return nullptr;
    return session;
}

// The whole text must be a decimal integer in range: "42" gives 42, while "", "4 2", "+4" and
// "42x" give nothing.
std::optional<std::int64_t> number(const std::string& text) {
    std::int64_t value = 0;
    const auto end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

// A filter value that must be a whole number when given.
std::optional<std::int64_t> numberParameter(const std::string& name, const std::string& text) {
    // Empty means the filter was not given; any other text that is not a whole number is answered
    // with 400 by serveApi.
    if (text.empty()) return std::nullopt;
    if (auto value = number(text)) return value;
    throw std::invalid_argument("The filter " + name + " must be a whole number, not \"" + text + "\"");
}

LogFilter logFilter(const WebRequest& request) {
    LogFilter filter;
    // Unknown parameters are ignored, and a repeated name keeps its last value.
    for (const auto& [name, value] : request.queryParameters()) {
        if (name == "resource") filter.resource = numberParameter(name, value);
        else if (name == "situation") filter.situation = value;
        else if (name == "key") filter.key = value;
        else if (name == "pending") filter.pendingOnly = value == "1" || value == "true";
        else if (name == "before") filter.before = numberParameter(name, value);
    }
    return filter;
}

// Exact names are matched first, so "log" is the list and only "log/<id>" reaches the single
// exchange below.
WebResponse readErp(const WebRequest& request, std::string_view call) {
    auto connection = erpConnection();
    if (call == "resources") return jsonAnswer(200, readResources(connection));
    if (call == "log") return jsonAnswer(200, readLog(connection, logFilter(request)));
    if (call == "activity") return jsonAnswer(200, readActivity(connection, std::chrono::system_clock::now()));
    if (call == "sends") {
        std::optional<std::int64_t> resource;
        for (const auto& [name, value] : request.queryParameters()) {
            if (name == "resource") resource = numberParameter(name, value);
        }
        // Without this check readPendingSends would get no resource; a given but non-numeric value
        // has already thrown above.
        if (!resource) throw std::invalid_argument("Name the resource: sends?resource=<id>");
        return jsonAnswer(200, readPendingSends(connection, *resource));
    }
    if (call.starts_with("log/")) {
        // "log/abc" and "log/" are not ids and get noSuchExchange; a valid id absent from the log
        // gets noExchange with that id.
        const auto id = number(std::string(call.substr(4)));
        if (!id) return errorAnswer(404, "noSuchExchange", "No such exchange");
        if (auto exchange = readExchange(connection, *id)) return jsonAnswer(200, *exchange);
        return errorAnswer(404, "noExchange", "No exchange " + std::to_string(*id) + " in the integration log",
                           {{"id", *id}});
    }
    return errorAnswer(404, "noCall", "No such monitor call");
}

// The calls being sent again by this process: a second click, from this
// page or another, is refused instead of sending the same document twice.
class SendsInProgress {
public:
    // The claim succeeds only when no other object holds the same call text; the set and its mutex
    // are shared by every instance in the process.
    explicit SendsInProgress(std::string call) : call_(std::move(call)) {
        std::lock_guard lock(mutex());
        claimed_ = running().insert(call_).second;
    }
    ~SendsInProgress() {
        // A refused claim must not erase the entry of the send that does hold it.
        if (!claimed_) return;
        std::lock_guard lock(mutex());
        running().erase(call_);
    }
    // Not copyable, so each claim is released exactly once.
    SendsInProgress(const SendsInProgress&) = delete;
    SendsInProgress& operator=(const SendsInProgress&) = delete;
    bool claimed() const { return claimed_; }

private:
    // Function-local statics are built on first use, thread-safely, so no order of static
    // initialisation is needed.
    static std::mutex& mutex() {
        static std::mutex instance;
        return instance;
    }
    static std::set<std::string>& running() {
        static std::set<std::string> instance;
        return instance;
    }
    std::string call_;
    bool claimed_ = false;
};

// The call as the ERP would make it, on the operator's session, through the
// same REST dispatch (so its locks, log and answer are those of any call).
WebResponse callServer(const WebRequest& action, const ResendCall& call, const std::string& session,
                       const RestCall& restCall) {
    WebRequest request;
    request.method = "GET";
    request.path = call.path();
    request.headers = {{"Pragma", "dssession=" + session}};
    request.remoteAddress = action.remoteAddress;
    request.serverPort = action.serverPort;
    request.scriptName = action.scriptName;
    // The call is timed on the steady clock and recorded in the same metrics as ERP calls, under
    // the class and method labels restCallLabels finds; with no labels nothing is recorded.
    const auto started = std::chrono::steady_clock::now();
    auto response = restCall(request);
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    auto* server = DSServer();
    if (const auto labels = restCallLabels(request, server ? &server->registry() : nullptr)) {
        callMetrics().recordCall(labels->first, labels->second, response.status, seconds);
    }
    return response;
}

// The error text of a REST answer, or its first characters.
std::string answerMessage(const WebResponse& response) {
    try {
        const auto body = Json::parse(response.body);
        // Only a string member "error" of a JSON object counts as the message; a body that fails
        // to parse falls through to the plain text below.
        if (body.is_object() && body.contains("error") && body["error"].is_string()) return body["error"];
    } catch (const std::exception&) {
    }
    // At most the first 300 bytes, or the whole body when shorter.
    return response.body.substr(0, 300);
}

WebResponse sendAgain(std::string_view idText, const std::string& session, const WebRequest& request,
                      const RestCall& restCall) {
    const auto id = number(std::string(idText));
    if (!id) return errorAnswer(404, "noSuchExchange", "No such exchange");
    auto connection = erpConnection();
    auto exchange = readLoggedExchange(connection, *id);
    if (!exchange) {
        return errorAnswer(404, "noExchange", "No exchange " + std::to_string(*id) + " in the integration log",
                           {{"id", *id}});
    }
    // The resend call is derived from the logged resource, identifier and key; when no server
    // method sends such a document the answer is 409 notResendable.
    const auto call = resendCall(exchange->resourceName, exchange->identifier, exchange->key);
    if (!call) {
        return errorAnswer(409, "notResendable", "No server method sends exchange " + std::to_string(*id) + " again",
                           {{"id", *id}});
    }

    // Claimed by call text, not by exchange id, so two exchanges that resolve to the same call
    // also exclude each other.
    SendsInProgress claim(call->text());
    if (!claim.claimed()) return errorAnswer(409, "sendRunning", call->text() + " is being sent already", {{"call", call->text()}});
    // Read again under the claim: a send that just ended may have resolved it.
    exchange = readLoggedExchange(connection, *id);
    if (!exchange || !exchange->pending) {
        // The page counts it by "outcome", not by these words.
        return errorAnswer(409, "resolved", "Exchange " + std::to_string(*id) + " is no longer pending",
                           {{"id", *id}, {"outcome", "resolved"}});
    }
    // The reading connection is closed before the dispatched call runs.
    connection.close();

    const auto answer = callServer(request, *call, session, restCall);
    // The exchange the call logged afterwards decides the outcome; when none is found the outcome
    // is failed.
    auto later = readLaterExchange(connection, *exchange);
    const auto state = later ? exchangeState((*later)["situation"].get<std::string>(), (*later)["pending"])
                             : ExchangeState::Failed;
    Json result{{"id", *id},
                {"call", call->text()},
                {"status", answer.status},
                {"outcome", stateName(state)},
                {"exchange", later ? *later : Json(nullptr)}};
    // The answer itself is always 200; the page reads outcome and status, and message explains a
    // failed call or one that logged nothing.
    if (answer.status != 200 || !later) {
        result["message"] = answer.status == 200 ? "The call logged no exchange" : answerMessage(answer);
    }
    return jsonAnswer(200, result);
}

// Seconds in UTC with the fraction dropped, in ISO 8601 form with a trailing Z.
std::string isoTime(std::chrono::system_clock::time_point when) {
    const auto seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// What the sign-in guard holds: accounts and addresses, with since when,
// how many refusals and the last address.
WebResponse signInHolds() {
    Json holds = Json::array();
    for (const auto& hold : db::SignInGuard::instance().holds()) {
        // Any kind other than an account is reported as an address.
        holds.push_back({{"kind", hold.kind == db::SignInGuard::Hold::Kind::Account ? "account" : "address"},
                         {"name", hold.name},
                         {"since", isoTime(hold.since)},
                         {"refusals", hold.refusals},
                         {"lastAddress", hold.lastAddress}});
    }
    return jsonAnswer(200, {{"holds", holds}});
}

// Ends a hold; the access log names the operator who did.
WebResponse releaseHold(const WebRequest& request) {
    std::string kind, name;
    for (const auto& [key, value] : request.queryParameters()) {
        if (key == "kind") kind = value;
        else if (key == "name") name = value;
    }
    // Any other kind, or none, is answered with 400 by serveApi; the name is passed as given, and
    // a name that is not held gets 404 notHeld.
    if (kind != "account" && kind != "address")
        throw std::invalid_argument("Name what to release: release?kind=account|address&name=...");
    const auto which = kind == "account" ? db::SignInGuard::Hold::Kind::Account : db::SignInGuard::Hold::Kind::Address;
    if (!db::SignInGuard::instance().release(which, name))
        return errorAnswer(404, "notHeld", "No " + kind + " " + name + " is held", {{"kind", kind}, {"name", name}});
    return jsonAnswer(200, {{"released", name}});
}

// Exchanges answered and not yet recorded in the ERP (this instance's
// journal), and the open rows of every instance's table of exchanges.
WebResponse openExchanges() {
    auto connection = erpConnection();
    const auto& book = exchange::Book::current();
    Json list = Json::array();
    for (const auto& open : book.openExchanges(connection)) {
        const auto& e = open.exchange;
        list.push_back({{"id", e.id},
                        {"service", e.service},
                        {"resource", e.resource},
                        {"method", exchange::verbName(e.verb)},
                        {"key", e.key},
                        {"state", exchange::stateName(e.state)},
                        {"uncertain", open.uncertain},
                        {"instance", open.instance},
                        {"ageSeconds", static_cast<std::int64_t>(open.ageSeconds)},
                        {"status", e.status},
                        {"answer", e.answer},
                        {"repeats", e.repeats}});
    }
    // The page's own instance is sent with the list so it can tell this instance's journal from
    // rows of other instances.
    return jsonAnswer(200, {{"instance", book.instance()}, {"exchanges", list}});
}

// "Mark as delivered" ends the exchange's row (the operator took the outcome
// into the ERP, or it is known there); "Send again" ends it so that the next
// call sends the document, and makes that call now when a server method
// sends such documents. The access log names the operator.
WebResponse actOnExchange(std::string_view what, const WebRequest& request, const std::string& session,
                          const RestCall& restCall) {
    std::string id;
    for (const auto& [key, value] : request.queryParameters())
        if (key == "id") id = value;
    if (id.empty()) throw std::invalid_argument("Name the exchange: exchange/delivered?id=... or exchange/resend?id=...");
    auto connection = erpConnection();
    auto& book = exchange::Book::current();
    std::optional<exchange::OpenExchange> found;
    // The id must match an open exchange exactly; if it matched more than one, the last found is
    // used.
    for (auto& open : book.openExchanges(connection))
        if (open.exchange.id == id) found = open;
    if (!found) return errorAnswer(404, "noOpenExchange", "No open exchange " + id, {{"id", id}});
    if (what == "delivered") {
        book.markDelivered(connection, id);
        return jsonAnswer(200, {{"id", id}, {"outcome", "delivered"}});
    }
    // Reached only after the id was found, so an unknown action on an unknown id is answered with
    // noOpenExchange first.
    if (what != "resend") return errorAnswer(404, "noCall", "No such action");
    // The row is released before any call is made, so even when no method can send the document
    // now, the next ERP call for it sends it again.
    book.allowResend(connection, id);
    const auto& e = found->exchange;
    const auto call =
        resendCall(e.resource, exchange::extendedIdentifier(e.identifier, e.verb), e.key);
    if (!call) return jsonAnswer(200, {{"id", id}, {"outcome", "released"},
                                       {"message", "The next call for this document sends it again."}});
    connection.close();
    const auto answer = callServer(request, *call, session, restCall);
    Json result{{"id", id}, {"call", call->text()}, {"status", answer.status}, {"outcome", "sent"}};
    if (answer.status != 200) result["message"] = answerMessage(answer);
    return jsonAnswer(200, result);
}

WebResponse serveApi(const WebRequest& request, std::string_view call, const RestCall& restCall) {
    // Signing in is the only call that needs no session.
    if (call == "session" && request.method == "POST") return signIn(request);
    const auto session = requestSession(request);
    if (!session) return errorAnswer(403, "sessionEnded", sessionEnded);
    const auto operatorName = session->get("username");
    // Stamps the operator's name on every answer below for the access log.
    auto answered = [&](WebResponse response) {
        response.operatorName = operatorName;
        return response;
    };
    if (call == "session" && request.method == "DELETE") {
        DSServer()->sessions().terminate(session->id());
        return answered(jsonAnswer(200, {{"signedOut", true}}));
    }
    if (call == "session" && request.method == "GET") return answered(jsonAnswer(200, signedIn(*session)));
    // Any resend/, release or exchange/ call changes state and needs POST; every other call only
    // reads and needs GET.
    const bool action = call.starts_with("resend/") || call == "release" || call.starts_with("exchange/");
    if (request.method != (action ? "POST" : "GET"))
        return answered(errorAnswer(405, "wrongMethod", action ? "Use POST" : "Use GET"));
    if (action) {
        // Checked before the session scope opens, so a viewer's action never opens a connection;
        // the refusal already names the user.
        if (auto refusal = refuseUnlessOperator(*session)) return std::move(*refusal);
    }
    // From here every connection copies this session's credentials.
    rest::CurrentSessionScope scope(session);
    try {
        if (call == "holds") return answered(signInHolds());
        if (call == "release") return answered(releaseHold(request));
        if (call == "exchanges") return answered(openExchanges());
        // "exchange/" is 9 characters, so the action name follows it: "exchange/resend" gives
        // "resend".
        if (call.starts_with("exchange/"))
            return answered(actOnExchange(call.substr(9), request, session->id(), restCall));
        // Any remaining action starts with "resend/", 7 characters, so the rest is the exchange
        // id.
        if (action) return answered(sendAgain(call.substr(7), session->id(), request, restCall));
        return answered(readErp(request, call));
    } catch (const std::invalid_argument& error) {
        return answered(errorAnswer(400, "badRequest", error.what()));
    } catch (const RetryLater& refusal) {
        return answered(waitAnswer(refusal));
    } catch (const std::exception& error) {
        // No code, so the page shows the database or system text as it is.
        return answered(errorAnswer(500, "", error.what()));
    }
}

}  // namespace

std::optional<WebResponse> serveMonitor(const WebRequest& request, const RestCall& restCall) {
    std::string_view path = request.path;
    // Both "/monitor" and "/monitor/" give the page; other files of the folder come through
    // pageFolderFile.
    if (path == pagePath || path == "/monitor/") return page(request);
    if (path.starts_with(cataloguePrefix)) return catalogue(path.substr(cataloguePrefix.size()));
    if (!path.starts_with(apiPrefix)) return pageFolderFile(request);
    // The API call is the rest of the path: "/monitor/api/log/17" gives "log/17".
    path.remove_prefix(apiPrefix.size());
    return serveApi(request, path, restCall);
}

}  // namespace molvanta::operations
