#pragma once

namespace molvanta {

// Outside exchanges can be called off: once a stop's grace period is over,
// a call waiting on a slow service must not hold the process.
//
// While an instance lives, every outside exchange, whether under way or
// starting (a call that was about to send), ends at once as abandoned.
// Exchanges started after the last instance is gone (a server started
// again) run as usual. Safe from any thread.
class ExchangesCalledOff {
public:
    ExchangesCalledOff();
    ~ExchangesCalledOff();
    ExchangesCalledOff(const ExchangesCalledOff&) = delete;
    ExchangesCalledOff& operator=(const ExchangesCalledOff&) = delete;
};

// True while an ExchangesCalledOff lives.
bool exchangesCalledOff();

}  // namespace molvanta
