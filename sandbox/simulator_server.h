#pragma once

#include "sandbox/test_certificates.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace molvanta::sandbox {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

// One request as a simulator reads it: the body whole (a chunked body decoded).
struct SimulatorRequest {
    std::string method;
    std::string path;     // as sent, query included
    HeaderLines headers;  // in the order sent, duplicates kept (each next to the first of its name)
    std::string body;
};

struct SimulatorReply {
    int status = 200;
    std::string reason;  // empty: the status line keeps Poco's default ("OK")
    std::string contentType = "application/json";
    HeaderLines headers;  // extra answer headers
    std::string body;
    bool keepAlive = true;  // false: "Connection: close" and the connection ends after the answer
    bool drop = false;      // end the connection without answering
    // Given, the body goes out a byte at a time with this called after each
    // byte (a slow service); false ends the answer there.
    std::function<bool()> afterEachByte;
};

// The HTTP server both simulators run on: Poco's, on 127.0.0.1, plain or,
// given certificates, HTTPS. Each connection is served on a thread of its
// own pool, so a delayed answer holds only its caller.
class SimulatorServer {
public:
    using Handler = std::function<SimulatorReply(SimulatorRequest&)>;

    // Port 0 picks a free port; tls nullptr serves plain HTTP.
    SimulatorServer(int port, const TlsFiles* tls, Handler handler);
    ~SimulatorServer();  // stops accepting and ends open connections
    SimulatorServer(const SimulatorServer&) = delete;
    SimulatorServer& operator=(const SimulatorServer&) = delete;

    int port() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// "Name: value" lines of a header block, in order, values trimmed.
HeaderLines parseHeaderLines(const std::string& block);

}  // namespace molvanta::sandbox
