/*
 * Wraps the systemd calls the headless server makes: taking the sockets handed over by the socket
 * unit, reporting ready, reloading and stopping, and building the watchdog callback the listener
 * calls.
 */
#include "host/service_manager.h"

#include <systemd/sd-daemon.h>

#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace molvanta::host {

std::vector<int> handedOverSockets() {
    // Unsets LISTEN_FDS, so a child process never takes them for its own.
    const int count = ::sd_listen_fds(1);
    if (count < 0) throw std::runtime_error(std::string("Cannot take the service's sockets: ") + std::strerror(-count));
    std::vector<int> sockets;
    // With no handed-over sockets count is 0 and the vector stays empty.
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd) {
        if (::sd_is_socket(fd, AF_UNSPEC, SOCK_STREAM, 1) <= 0)
            throw std::runtime_error("The service manager handed over descriptor " + std::to_string(fd) +
                                     ", which is not a listening TCP socket: check ListenStream= of the socket unit");
        sockets.push_back(fd);
    }
    return sockets;
}

void notifyReady(int port) {
    ::sd_notify(0, ("READY=1\nSTATUS=Listening on port " + std::to_string(port)).c_str());
}

void notifyReloading() { ::sd_notify(0, "RELOADING=1\nSTATUS=Reading config.ini again"); }

void notifyStopping() { ::sd_notify(0, "STOPPING=1\nSTATUS=Answering the calls in progress"); }

std::function<void()> watchdogSignal() {
    std::uint64_t usec = 0;
    if (::sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return {};
    using Clock = std::chrono::steady_clock;
    // Half the interval leaves a margin: with WATCHDOG_USEC=30000000 a ping is due every 15 s.
    const auto every = std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(usec / 2));
    auto next = std::make_shared<std::atomic<Clock::rep>>(0);
    return [every, next] {
        const auto now = Clock::now().time_since_epoch().count();
        auto due = next->load();
        // Only the caller whose compare-exchange moves the deadline sends; concurrent callers in
        // the same window see the new value and return. The first call finds 0, so it always
        // sends.
        if (now < due || !next->compare_exchange_strong(due, now + every.count())) return;
        ::sd_notify(0, "WATCHDOG=1");
    };
}

}  // namespace molvanta::host
