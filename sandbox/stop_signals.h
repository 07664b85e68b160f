#pragma once

#include <csignal>

namespace molvanta::sandbox {

// The simulators run until SIGINT or SIGTERM. Call blockStopSignals before
// any thread starts, so that only waitForStopSignal sees them.
inline sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

inline void blockStopSignals() {
    const auto signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

inline int waitForStopSignal() {
    const auto signals = stopSignals();
    int received = 0;
    sigwait(&signals, &received);
    return received;
}

}  // namespace molvanta::sandbox
