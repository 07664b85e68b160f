#pragma once

#include "common/address_list.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace molvanta::web {

// The listener's settings of config.ini [Server], read when it starts and
// again at a reload:
//   HeaderTimeout    seconds a connection may take to send a whole request head (5)
//   StopGracePeriod  seconds a stop waits for the requests in progress (10)
//   TrustedProxies   balancers whose PROXY header names the caller
struct ListenerSettings {
    std::chrono::milliseconds headerTimeout;
    std::chrono::milliseconds grace;
    AddressList trusted;

    static std::shared_ptr<const ListenerSettings> read();
};

// The settings in force. A reload replaces them whole; whoever took them
// keeps a consistent set for as long as it holds them.
class CurrentSettings {
public:
    explicit CurrentSettings(std::shared_ptr<const ListenerSettings> settings) : settings_(std::move(settings)) {}

    std::shared_ptr<const ListenerSettings> get() const {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    void replace(std::shared_ptr<const ListenerSettings> settings) {
        std::lock_guard lock(mutex_);
        settings_ = std::move(settings);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ListenerSettings> settings_;
};

}  // namespace molvanta::web
