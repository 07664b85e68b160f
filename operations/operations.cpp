/*
 * Serves /health and /metrics ahead of any web module, and observes every finished exchange.
 * serveEndpoints checks the path first, then the client's address against [Operations]
 * MetricsClients, then the method. observeExchange counts each response status and, for REST
 * calls, the class and method labels that restCallLabels resolves against the server registry. It
 * also writes one access-log line per exchange unless the setting turns that off. operatorsHooks
 * registers these functions, together with serveMonitor, as the server's hooks.
 */
#include "operations/operations.h"

#include "common/address_list.h"
#include "common/exchange_counters.h"
#include "common/journal.h"
#include "common/settings.h"
#include "common/text.h"
#include "db/sign_in_guard.h"
#include "exchange/book.h"
#include "rest/request_parsing.h"
#include "operations/metrics.h"
#include "operations/monitor.h"
#include "operations/pending_gauges.h"
#include "web/server_container.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <sstream>

namespace molvanta::operations {

namespace {

// Taken at static initialization from the steady clock, so uptime counts from process load and
// ignores wall-clock changes.
const auto processStart = std::chrono::steady_clock::now();

// Only the first 8 letters or digits of a session id reach the log.
constexpr std::size_t sessionPrefixLength = 8;
constexpr std::size_t longestLoggedPath = 512;

double uptimeSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

// Printable ASCII as it came; anything else as %XX, so a line stays one line.
std::string printable(std::string_view text, std::size_t longest) {
    // Example: "a b" becomes "a%20b". A space falls outside the kept range, so fields stay
    // separated. Text past `longest` is cut and marked with "...", and empty text logs as "-".
    std::string result;
    for (const unsigned char c : text.substr(0, longest)) {
        if (c > 0x20 && c < 0x7F) {
            result += static_cast<char>(c);
        } else {
            // Room for '%', two hex digits and the terminator.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            result += escaped;
        }
    }
    if (text.size() > longest) result += "...";
    return result.empty() ? "-" : result;
}

std::string sessionIdOf(const WebRequest& request, const WebResponse& response) {
    for (const auto& [name, value] : response.headers) {
        if (equalsIgnoringCase(name, "Pragma")) {
            if (auto id = rest::headerEntry(value, "dssession")) return *id;
        }
    }
    for (const auto& [name, value] : request.queryParameters()) {
        const auto key = toUpperAscii(name);
        if ((key == "SESSIONID" || key == "SID") && !value.empty()) return value;
    }
    return rest::headerEntry(request.header("Pragma"), "dssession").value_or("");
}

std::string sessionPrefix(const WebRequest& request, const WebResponse& response) {
    std::string prefix;
    for (const char c : sessionIdOf(request, response)) {
        if (prefix.size() == sessionPrefixLength) break;
        if (std::isalnum(static_cast<unsigned char>(c))) prefix += c;
    }
    return prefix.empty() ? "-" : prefix;
}

std::string localTime(std::chrono::system_clock::time_point at) {
    const auto seconds = std::chrono::system_clock::to_time_t(at);
    // Milliseconds within the second: an epoch time ending in 123 ms prints ".123", followed by
    // the zone as %z gives it.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[32], zone[8];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03d%s", date, static_cast<int>(millis), zone);
    return text;
}

bool accessLogEnabled() {
    // Defaults to "1". Only "0", "off", "no" or "false", trimmed and in any case, turn the log
    // off; any other value, empty included, keeps it on.
    const auto value = toLowerAscii(trimmed(readSetting("Operations", "AccessLog", "1")));
    return !(value == "0" || value == "off" || value == "no" || value == "false");
}

void writeAccessLog(const std::string& line) { logLine(stdout, LogPriority::Info, line); }

WebResponse plainAnswer(int status, std::string body, std::string contentType = "text/plain; charset=utf-8") {
    WebResponse response;
    response.status = status;
    response.contentType = std::move(contentType);
    // Every answer built here carries no-store, health and metrics included.
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = std::move(body);
    return response;
}

WebResponse healthAnswer() {
    const nlohmann::ordered_json health{{"status", "up"},
                                        {"listening", true},
                                        {"uptimeSeconds", static_cast<std::int64_t>(uptimeSeconds())},
                                        {"version", MOLVANTA_VERSION}};
    return plainAnswer(200, health.dump(), "application/json");
}

WebResponse metricsAnswer(const WebModulePool& pool) {
    ServerGauges gauges;
    // Without a server the session count keeps its default.
    if (auto* server = web::DSServer()) gauges.sessions = server->sessions().size();
    gauges.busyModules = pool.inUse();
    gauges.freeModules = pool.freeCount();
    gauges.maxModules = WebModulePool::maxInUse;
    gauges.uptimeSeconds = uptimeSeconds();
    // Without an opened book the unrecorded-exchange gauges keep their defaults.
    if (const auto* book = exchange::Book::opened()) {
        gauges.unrecordedExchanges = book->unrecordedCount();
        gauges.oldestUnrecordedSeconds = book->oldestUnrecordedSeconds();
    }
    gauges.resentAfterUnknown = exchange::resentAfterUnknownTotal();
    const auto& guard = db::SignInGuard::instance();
    return plainAnswer(200,
                       renderMetrics(callMetrics().snapshot(), exchangeCounts(), gauges, pendingReading(),
                                     {guard.databaseRefusals(), guard.logonsHeldBack(), guard.budgetSpent(), guard.heldAccounts()}),
                       "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace

std::optional<WebResponse> serveEndpoints(const WebRequest& request, const WebModulePool& pool) {
    const bool health = request.path == "/health";
    if (!health && request.path != "/metrics") return std::nullopt;
    // The address check comes before the method check, so a client outside the list gets 403
    // whatever its method.
    if (!clientAllowed(request.remoteAddress, readSetting("Operations", "MetricsClients", defaultMetricsClients))) {
        return plainAnswer(403, request.path + " is served only to the addresses in [Operations] MetricsClients\n");
    }
    // HEAD is accepted alongside GET; the 405 answer names both in Allow.
    if (request.method != "GET" && request.method != "HEAD") {
        auto refusal = plainAnswer(405, "Use GET\n");
        refusal.headers.emplace_back("Allow", "GET, HEAD");
        return refusal;
    }
    return health ? healthAnswer() : metricsAnswer(pool);
}

namespace {

// Case-insensitive prefix match; the path is advanced only when the prefix matches.
bool consumeWithoutCase(std::string_view& path, std::string_view prefix) {
    if (path.size() < prefix.size() || !equalsIgnoringCase(path.substr(0, prefix.size()), prefix)) return false;
    path.remove_prefix(prefix.size());
    return true;
}

}  // namespace

bool clientAllowed(const std::string& address, const std::string& allowList) {
    return AddressList(allowList).contains(address);
}

std::optional<std::pair<std::string, std::string>> restCallLabels(const WebRequest& request,
                                                                  const rest::ServerClassRegistry* registry) {
    std::string_view path = request.path;
    // Example: "/datasnap/rest/TServer/Echo" yields TServer and Echo when the registry has that
    // class and method. "/datasnap/other" yields the other label for both. A path outside
    // /datasnap gives nothing, and it is not counted as a call. Labels are only ever registered
    // names or the other label.
    if (!consumeWithoutCase(path, "/datasnap/rest/") && !consumeWithoutCase(path, "/api/rest/")) {
        if (!consumeWithoutCase(path, "/datasnap")) return std::nullopt;
        return std::pair{CallMetrics::otherLabel, CallMetrics::otherLabel};
    }
    std::pair<std::string, std::string> other{CallMetrics::otherLabel, CallMetrics::otherLabel};
    // Non-GET calls, or a missing registry, count under the other label.
    if (request.method != "GET" || !registry) return other;
    try {
        const auto segments = rest::splitSegments(path);
        if (segments.size() < 2) return other;
        const auto* classInfo = registry->findClass(segments[0].text);
        if (!classInfo || !classInfo->findMethod(segments[1].text)) return other;
        return std::pair{segments[0].text, segments[1].text};
    } catch (const std::invalid_argument&) {
        return other;
    }
}

std::string accessLogLine(const WebRequest& request, const WebResponse& response, std::chrono::nanoseconds duration,
                          std::chrono::system_clock::time_point at) {
    char milliseconds[32];
    // Duration with one decimal, e.g. 12.34 ms prints "12.3ms".
    std::snprintf(milliseconds, sizeof milliseconds, "%.1fms", std::chrono::duration<double, std::milli>(duration).count());
    std::ostringstream line;
    line << localTime(at) << ' ' << printable(request.remoteAddress, 64) << ' ' << printable(request.method, 16)
         << ' ' << printable(request.path, longestLoggedPath) << ' ' << response.status << ' ' << milliseconds
         << " sid=" << sessionPrefix(request, response);
    // The user field appears only when the response names an operator.
    if (!response.operatorName.empty()) line << " user=" << printable(response.operatorName, 64);
    return line.str();
}

void observeExchange(const WebRequest& request, const WebResponse& response, std::chrono::nanoseconds duration,
                     std::chrono::system_clock::time_point startedAt) {
    auto& metrics = callMetrics();
    // Every exchange is counted by status, whether or not it is a REST call.
    metrics.recordRequest(response.status);
    auto* server = web::DSServer();
    if (const auto labels = restCallLabels(request, server ? &server->registry() : nullptr)) {
        metrics.recordCall(labels->first, labels->second, response.status,
                           std::chrono::duration<double>(duration).count());
    }
    if (accessLogEnabled()) writeAccessLog(accessLogLine(request, response, duration, startedAt));
}

web::ServerHooks operatorsHooks() {
    web::ServerHooks hooks;
    hooks.beforeModule.emplace_back(&serveEndpoints);
    hooks.beforeDispatch.emplace_back(&serveMonitor);
    hooks.observers.emplace_back(&observeExchange);
    return hooks;
}

}  // namespace molvanta::operations
