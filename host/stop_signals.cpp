/*
 * Turns SIGINT, SIGTERM and SIGHUP into bytes on a pipe: the handler writes the signal number and
 * take() reads it back on an ordinary thread. The write end lives in a namespace global because
 * the handler can reach no object, which is why only one instance may exist.
 */
#include "host/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace molvanta::host {

namespace {

int writeFd = -1;
struct sigaction previousInt {};
struct sigaction previousTerm {};
struct sigaction previousHup {};

// Only async-signal-safe work here: one byte down the pipe.
extern "C" void onStopSignal(int signal) {
    // write() may change errno, and the interrupted code must find it unchanged.
    const int savedErrno = errno;
    // Signal numbers fit in a byte, so the number survives the round trip through take().
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(writeFd, &byte, 1);
    errno = savedErrno;
}

void install(int signal, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted calls so connection threads never see EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, &previous) != 0)
        throw std::runtime_error(std::string("Cannot install a signal handler: ") + std::strerror(errno));
}

}  // namespace

StopSignals::StopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("Cannot create the signal pipe: ") + std::strerror(errno));
    readFd_ = fds[0];
    writeFd = fds[1];
    // A full pipe must never block the handler; a few pending bytes are enough.
    ::fcntl(writeFd, F_SETFL, O_NONBLOCK);
    install(SIGINT, previousInt);
    install(SIGTERM, previousTerm);
    install(SIGHUP, previousHup);
}

StopSignals::~StopSignals() {
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGHUP, &previousHup, nullptr);
    ::close(writeFd);
    ::close(readFd_);
    writeFd = -1;
}

int StopSignals::take() {
    unsigned char byte = 0;
    ssize_t n;
    do {
        n = ::read(readFd_, &byte, 1);
    } while (n < 0 && errno == EINTR);
    // Anything but one byte, such as end of file or an error, returns 0, which callers treat as a
    // stop since it is not SIGHUP.
    return n == 1 ? byte : 0;
}

}  // namespace molvanta::host
