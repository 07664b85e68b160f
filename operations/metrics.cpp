/*
 * Counts answered HTTP requests and REST calls with their latencies in one process-wide
 * CallMetrics, then renders them, with gauges and counters the caller supplies, as Prometheus text
 * exposition. recordRequest and recordCall update the shared data under a mutex; snapshot copies
 * it so rendering runs without the lock. Exposition writes each family's HELP and TYPE lines
 * followed by its samples with escaped label values. renderMetrics emits the families in a fixed
 * order, ending with the pending-exchange gauges.
 */
#include "operations/metrics.h"

#include <cstdio>
#include <sstream>

namespace molvanta::operations {

namespace {

// Label values may hold any text; the format escapes these three.
std::string labelValue(std::string_view text) {
    // Escapes backslash, double quote and newline; the text a"b becomes a\"b, and every other
    // character passes through.
    std::string result;
    for (const char c : text) {
        if (c == '\\') result += "\\\\";
        else if (c == '"') result += "\\\"";
        else if (c == '\n') result += "\\n";
        else result += c;
    }
    return result;
}

std::string number(double value) {
    // %.9g keeps nine significant digits and drops trailing zeros: 0.25 prints as 0.25 and
    // 1234567890.5 as 1.23456789e+09; 32 characters hold any such result.
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

class Exposition {
public:
    // Each family's HELP and TYPE lines must precede its samples.
    void family(const char* name, const char* type, const char* help) {
        out_ << "# HELP " << name << ' ' << help << "\n# TYPE " << name << ' ' << type << '\n';
    }
    template <class Value>
    void sample(const std::string& name, const std::vector<std::pair<const char*, std::string>>& labels, Value value) {
        out_ << name;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            out_ << (i ? "," : "{") << labels[i].first << "=\"" << labelValue(labels[i].second) << '"';
        }
        if (!labels.empty()) out_ << '}';
        out_ << ' ' << value << '\n';
    }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
};

void writeCalls(Exposition& out, const CallMetrics::Snapshot& calls) {
    out.family("molvanta_http_requests_total", "counter", "HTTP requests answered, by status.");
    // One sample per status code seen since start.
    for (const auto& [status, count] : calls.requests)
        out.sample("molvanta_http_requests_total", {{"status", std::to_string(status)}}, count);

    out.family("molvanta_rest_calls_total", "counter", "REST calls by server class, method and HTTP status.");
    for (const auto& [key, count] : calls.calls) {
        const auto& [method, status] = key;
        out.sample("molvanta_rest_calls_total",
                   {{"class", method.first}, {"method", method.second}, {"status", std::to_string(status)}}, count);
    }

    out.family("molvanta_rest_call_duration_seconds", "histogram", "Time to answer a REST call, by method.");
    for (const auto& [method, latency] : calls.latency) {
        // Buckets hold per-bound counts but the format wants cumulative ones: bounds 0.1 and 1
        // with calls of 0.05, 0.5 and 3 seconds hold 1 and 1, written as 1 and 2, and the +Inf
        // line gives 3.
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < CallMetrics::latencyBuckets.size(); ++i) {
            cumulative += latency.buckets[i];
            out.sample("molvanta_rest_call_duration_seconds_bucket",
                       {{"class", method.first}, {"method", method.second},
                        {"le", number(CallMetrics::latencyBuckets[i])}},
                       cumulative);
        }
        const std::vector<std::pair<const char*, std::string>> labels{{"class", method.first},
                                                                      {"method", method.second}};
        auto infinite = labels;
        infinite.emplace_back("le", "+Inf");
        // The +Inf bucket is the full count, which includes calls slower than the last bound that
        // no bucket holds.
        out.sample("molvanta_rest_call_duration_seconds_bucket", infinite, latency.count);
        out.sample("molvanta_rest_call_duration_seconds_sum", labels, number(latency.sum));
        out.sample("molvanta_rest_call_duration_seconds_count", labels, latency.count);
    }
}

void writePending(Exposition& out, const PendingReading& pending) {
    out.family("molvanta_integration_log_up", "gauge",
               "1 when the last reading of the pending exchanges worked; 0 when it failed, timed out or "
               "[Operations] MetricsUser is not set.");
    // Always written so a failed reading shows; the per-resource families follow only a successful
    // one.
    out.sample("molvanta_integration_log_up", {}, pending.read ? 1 : 0);
    if (!pending.read) return;
    out.family("molvanta_pending_exchanges", "gauge",
               "Exchanges of the integration log waiting for another exchange, by resource.");
    for (const auto& resource : pending.resources)
        out.sample("molvanta_pending_exchanges", {{"resource", resource.resource}}, resource.count);
    out.family("molvanta_oldest_pending_exchange_age_seconds", "gauge",
               "Seconds since the oldest pending exchange of the resource was logged; 0 when none is pending.");
    for (const auto& resource : pending.resources) {
        out.sample("molvanta_oldest_pending_exchange_age_seconds", {{"resource", resource.resource}},
                   number(resource.oldestAgeSeconds));
    }
}

}  // namespace

void CallMetrics::recordRequest(int status) {
    std::lock_guard lock(mutex_);
    // A status seen for the first time starts from zero through operator[].
    ++data_.requests[status];
}

void CallMetrics::recordCall(const std::string& className, const std::string& methodName, int status,
                             double seconds) {
    // The key is built before locking, so its string copies happen outside the lock.
    MethodKey method{className, methodName};
    std::lock_guard lock(mutex_);
    ++data_.calls[{method, status}];
    auto& latency = data_.latency[std::move(method)];
    std::size_t bucket = 0;
    while (bucket < latencyBuckets.size() && seconds > latencyBuckets[bucket]) ++bucket;
    if (bucket < latencyBuckets.size()) ++latency.buckets[bucket];
    ++latency.count;
    latency.sum += seconds;
}

CallMetrics::Snapshot CallMetrics::snapshot() const {
    std::lock_guard lock(mutex_);
    // The whole data is copied under the lock, so the renderer reads one consistent set without
    // holding it.
    return data_;
}

CallMetrics& callMetrics() {
    // One instance per process, created on the first call.
    static CallMetrics instance;
    return instance;
}

std::string renderMetrics(const CallMetrics::Snapshot& calls, const std::vector<ExchangeCount>& exchanges,
                          const ServerGauges& gauges, const PendingReading& pending, const SignInCounts& signIns) {
    Exposition out;
    out.family("molvanta_build_info", "gauge", "Version of the running server.");
    // A constant 1 whose only information is the version label.
    out.sample("molvanta_build_info", {{"version", MOLVANTA_VERSION}}, 1);
    out.family("molvanta_uptime_seconds", "gauge", "Seconds since the server process started.");
    out.sample("molvanta_uptime_seconds", {}, number(gauges.uptimeSeconds));
    writeCalls(out, calls);

    out.family("molvanta_outside_exchanges_total", "counter",
               "Exchanges with outside services, by service and outcome as the integration log records them.");
    for (const auto& exchange : exchanges) {
        // One sample per service and outcome pair, in the caller's order, with the outcome named
        // by outcomeName.
        out.sample("molvanta_outside_exchanges_total",
                   {{"service", exchange.service}, {"outcome", outcomeName(exchange.outcome)}}, exchange.count);
    }

    out.family("molvanta_signin_failures_total", "counter",
               "Database logons refused for their user name and password (wrong password or unknown user).");
    out.sample("molvanta_signin_failures_total", {}, signIns.databaseRefusals);
    out.family("molvanta_signin_refusals_total", "counter",
               "Sign-ins held back without a database logon: a refused password tried again, a held account or "
               "address, or an address locked after [Server] SignInAttempts refusals.");
    out.sample("molvanta_signin_refusals_total", {}, signIns.logonsHeldBack);
    out.family("molvanta_signin_budget_spent_total", "counter",
               "Refused logons counted against an account's [Server] SignInAccountBudget.");
    out.sample("molvanta_signin_budget_spent_total", {}, signIns.budgetSpent);
    out.family("molvanta_signin_held_accounts", "gauge",
               "Accounts whose budget of refused logons is spent: only passwords that worked here are tried.");
    out.sample("molvanta_signin_held_accounts", {}, signIns.heldAccounts);

    out.family("molvanta_sessions", "gauge", "REST sessions held (expired ones not yet purged included).");
    out.sample("molvanta_sessions", {}, gauges.sessions);
    out.family("molvanta_web_modules", "gauge", "Web modules serving a request (busy) or idle in the pool (free).");
    // Busy and free are two samples of one family told apart by the state label.
    out.sample("molvanta_web_modules", {{"state", "busy"}}, gauges.busyModules);
    out.sample("molvanta_web_modules", {{"state", "free"}}, gauges.freeModules);
    out.family("molvanta_web_modules_max", "gauge", "Most web modules that may serve at once.");
    out.sample("molvanta_web_modules_max", {}, gauges.maxModules);
    out.family("molvanta_exchanges_unrecorded", "gauge",
               "Exchanges this instance has an answer for that the ERP has not recorded yet (the replay records them "
               "once the database takes them).");
    out.sample("molvanta_exchanges_unrecorded", {}, gauges.unrecordedExchanges);
    out.family("molvanta_exchanges_unrecorded_oldest_age_seconds", "gauge",
               "Seconds the oldest unrecorded exchange has waited; 0 when none waits.");
    out.sample("molvanta_exchanges_unrecorded_oldest_age_seconds", {}, number(gauges.oldestUnrecordedSeconds));
    out.family("molvanta_exchanges_resent_after_unknown_total", "counter",
               "Documents sent again after an earlier exchange of theirs ended with an unknown outcome (a time-out "
               "or a cut connection after the request went out).");
    out.sample("molvanta_exchanges_resent_after_unknown_total", {}, gauges.resentAfterUnknown);
    writePending(out, pending);
    return out.text();
}

}  // namespace molvanta::operations
