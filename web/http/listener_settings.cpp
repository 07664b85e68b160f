/*
 * Reads the listener's [Server] settings into a new immutable snapshot; a missing time-out or
 * grace period falls back to 5 or 10 seconds.
 */
#include "web/http/listener_settings.h"

#include "common/settings.h"

namespace molvanta::web {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds defaultHeaderTimeout = 5s;
constexpr std::chrono::milliseconds defaultGracePeriod = 10s;

// Positive seconds, fractions too.
std::chrono::milliseconds secondsSetting(const char* key, std::chrono::milliseconds fallback) {
    return readSeconds("Server", key, fallback, {.fractions = true});
}

}  // namespace

// Each call builds a new object, so a reload swaps it in whole through CurrentSettings instead of
// changing one that a thread still holds.
std::shared_ptr<const ListenerSettings> ListenerSettings::read() {
    return std::make_shared<const ListenerSettings>(
        ListenerSettings{secondsSetting("HeaderTimeout", defaultHeaderTimeout),
                         secondsSetting("StopGracePeriod", defaultGracePeriod),
                         AddressList(readSetting("Server", "TrustedProxies", ""))});
}

}  // namespace molvanta::web
