/*
 * Keeps a process-wide map from service name to three counters, indexed by the ExchangeOutcome
 * value and guarded by one mutex. countExchange increments a counter and exchangeCounts copies all
 * of them out, sorted by service name through std::map.
 */
#include "common/exchange_counters.h"

#include <array>
#include <map>
#include <mutex>

namespace molvanta {

namespace {

using Counts = std::array<std::uint64_t, 3>;

struct Registry {
    std::mutex mutex;
    // std::less<> lets find take the string_view directly, without building a string.
    std::map<std::string, Counts, std::less<>> counts;
};

Registry& registry() {
    // Constructed on first use; the language makes that first initialisation thread-safe.
    static Registry instance;
    return instance;
}

}  // namespace

const char* outcomeName(ExchangeOutcome outcome) {
    switch (outcome) {
        case ExchangeOutcome::Concluded: return "concluded";
        case ExchangeOutcome::Pending: return "pending";
        case ExchangeOutcome::Unknown: return "unknown";
    }
    // Reached only for a value outside the three enumerators.
    return "unknown";
}

void countExchange(std::string_view service, ExchangeOutcome outcome) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(service);
    // A new service starts with three zeroed counters, so the snapshot lists all three outcomes
    // for it.
    if (it == r.counts.end()) it = r.counts.emplace(std::string(service), Counts{}).first;
    // The index relies on the enumerators being 0, 1 and 2 in declaration order.
    ++it->second[static_cast<std::size_t>(outcome)];
}

std::vector<ExchangeCount> exchangeCounts() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<ExchangeCount> result;
    for (const auto& [service, counts] : r.counts) {
        for (const auto outcome : {ExchangeOutcome::Concluded, ExchangeOutcome::Pending, ExchangeOutcome::Unknown}) {
            result.push_back({service, outcome, counts[static_cast<std::size_t>(outcome)]});
        }
    }
    return result;
}

}  // namespace molvanta
