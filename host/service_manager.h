#pragma once

#include <functional>
#include <vector>

namespace molvanta::host {

// What systemd hands the process and is told by it. Without a service
// manager (no LISTEN_FDS, no NOTIFY_SOCKET, no WATCHDOG_USEC) every one of
// these does nothing.

// The listening sockets of the service's socket unit, from descriptor 3 on.
// Fails when one of them is not a listening TCP socket.
std::vector<int> handedOverSockets();

void notifyReady(int port);
void notifyReloading();
void notifyStopping();

// Sends WATCHDOG=1 at most twice per watchdog interval, however often it is
// called; empty when the unit sets no watchdog.
std::function<void()> watchdogSignal();

}  // namespace molvanta::host
