/*
 * Holds a process-wide count of live ExchangesCalledOff objects. exchangesCalledOff reports
 * whether any is alive, so overlapping instances keep the stop in force until the last one is
 * destroyed.
 */
#include "common/exchange_stop.h"

#include <atomic>

namespace molvanta {

namespace {
std::atomic<int> callingOff{0};
}  // namespace

ExchangesCalledOff::ExchangesCalledOff() { callingOff.fetch_add(1, std::memory_order_acq_rel); }

ExchangesCalledOff::~ExchangesCalledOff() { callingOff.fetch_sub(1, std::memory_order_acq_rel); }

bool exchangesCalledOff() { return callingOff.load(std::memory_order_acquire) > 0; }

}  // namespace molvanta
