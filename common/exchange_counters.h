#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace molvanta {

// How an exchange with an outside service ended, as its log row records it.
enum class ExchangeOutcome { Concluded, Pending, Unknown };

// "concluded", "pending" or "unknown".
const char* outcomeName(ExchangeOutcome outcome);

// Counts one exchange with an outside service (e.g. "PROTHEUS", "SMGEO").
// Called by whatever writes the exchange into the integration log; safe
// from any thread. A service shows all three outcomes from its first count.
void countExchange(std::string_view service, ExchangeOutcome outcome);

struct ExchangeCount {
    std::string service;
    ExchangeOutcome outcome;
    std::uint64_t count;
};

// Every count so far, by service name, then outcome.
std::vector<ExchangeCount> exchangeCounts();

}  // namespace molvanta
