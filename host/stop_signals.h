#pragma once

namespace molvanta::host {

// Turns SIGINT, SIGTERM (stop) and SIGHUP (reload) into a readable byte on
// a pipe, so the main thread acts on them outside the signal handler. One
// instance per process; the previous handlers come back on destruction.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Becomes readable when a signal has arrived.
    int fd() const { return readFd_; }
    // Takes one signal off the pipe, waiting for one when none is pending;
    // returns its number.
    int take();

private:
    int readFd_ = -1;
};

}  // namespace molvanta::host
