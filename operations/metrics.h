#pragma once

#include "common/exchange_counters.h"
#include "operations/pending_gauges.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace molvanta::operations {

// Counts of the HTTP surface for /metrics: every answer by status, and
// the REST calls by server class, method and status with their latency.
class CallMetrics {
public:
    // Upper bounds (seconds) of the latency histogram; Protheus may take a
    // minute before an exchange times out.
    static constexpr std::array<double, 13> latencyBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                           1,     2.5,  5,     10,   30,  60};
    // The class and method label of calls that name no registered method.
    static constexpr const char* otherLabel = "other";

    void recordRequest(int status);
    void recordCall(const std::string& className, const std::string& methodName, int status, double seconds);

    struct Latency {
        std::array<std::uint64_t, latencyBuckets.size()> buckets{};  // not cumulative
        std::uint64_t count = 0;
        double sum = 0;
    };
    using MethodKey = std::pair<std::string, std::string>;  // class, method
    struct Snapshot {
        std::map<int, std::uint64_t> requests;  // by status
        std::map<std::pair<MethodKey, int>, std::uint64_t> calls;
        std::map<MethodKey, Latency> latency;
    };
    Snapshot snapshot() const;

private:
    mutable std::mutex mutex_;
    Snapshot data_;
};

// The counters of this process.
CallMetrics& callMetrics();

// Current values of the gauges.
struct ServerGauges {
    std::size_t sessions = 0;
    std::size_t busyModules = 0;
    std::size_t freeModules = 0;
    std::size_t maxModules = 0;
    double uptimeSeconds = 0;
    // This instance's exchanges answered and not yet recorded in the ERP.
    std::size_t unrecordedExchanges = 0;
    double oldestUnrecordedSeconds = 0;
    std::uint64_t resentAfterUnknown = 0;
};

// What the sign-in guard counts.
struct SignInCounts {
    std::uint64_t databaseRefusals = 0;
    std::uint64_t logonsHeldBack = 0;
    std::uint64_t budgetSpent = 0;
    std::size_t heldAccounts = 0;
};

// Everything in the Prometheus text format (version 0.0.4).
// Without a configured reading of the integration log, its gauges say so
// (molvanta_integration_log_up 0) and no resource is listed.
std::string renderMetrics(const CallMetrics::Snapshot& calls, const std::vector<ExchangeCount>& exchanges,
                          const ServerGauges& gauges, const PendingReading& pending = {},
                          const SignInCounts& signIns = {});

}  // namespace molvanta::operations
