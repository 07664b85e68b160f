#pragma once

#include "sandbox/niceplanet_simulator.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace molvanta::sandbox {

// "Name: value" lines of a header block, in order, values trimmed.
HeaderLines parseHeaderLines(const std::string& block);

// An HTTPS server on 127.0.0.1 for the simulators: one thread accepts, and
// each connection gets a thread of its own that reads one request, writes
// the handler's answer and closes.
class TlsHttpServer {
public:
    // Gets the request read whole (a chunked body decoded, no parts yet) and
    // gives the answer's bytes; nothing drops the connection unanswered.
    using Handler = std::function<std::optional<std::string>(NicePlanetRequest&)>;

    // Port 0 picks a free port.
    TlsHttpServer(const TlsFiles& tls, int port, Handler handler);
    ~TlsHttpServer();  // stops accepting, ends the reads in progress, joins every thread
    TlsHttpServer(const TlsHttpServer&) = delete;
    TlsHttpServer& operator=(const TlsHttpServer&) = delete;

    int port() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace molvanta::sandbox
