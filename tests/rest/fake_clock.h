#pragma once

#include "rest/session_manager.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace molvanta::rest::testing {

// A clock that moves only when told to, shared with the session store.
class FakeClock {
public:
    SessionManager::Clock clock() const {
        return [offset = offset_] { return SessionManager::TimePoint{} + std::chrono::milliseconds(offset->load()); };
    }
    void advance(std::chrono::milliseconds step) { *offset_ += step.count(); }

private:
    std::shared_ptr<std::atomic<long long>> offset_ = std::make_shared<std::atomic<long long>>(1'000'000'000);
};

}  // namespace molvanta::rest::testing
