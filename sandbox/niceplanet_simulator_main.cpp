// Standalone NicePlanet simulator (HTTPS) for the sandbox and manual tests.
#include "sandbox/niceplanet_simulator.h"
#include "sandbox/simulator_script.h"
#include "sandbox/stop_signals.h"

#include <iostream>
#include <string>

namespace {

// Printed to stderr when the options do not parse; main then exits with status 2, keeping status 1
// for runtime failures.
void usage() {
    std::cerr << "usage: niceplanet-simulator [--port N] [--tls DIR] [--script FILE]\n"
                 "  --port N       listen on 127.0.0.1:N (default: a free port)\n"
                 "  --tls DIR      ca.pem, server.pem and server-key.pem; generated (a throw-away CA\n"
                 "                 and a certificate for 127.0.0.1 and localhost) when missing\n"
                 "                 (default: ./niceplanet-tls). Clients trust DIR/ca.pem.\n"
                 "  --script FILE  answers, one per line: VERB PATH STATUS [delay=MS] [close] [BODY]\n"
                 "                 (\"*\" matches any verb; a PATH ending in \"*\" matches by prefix)\n";
}

// Listener for every recorded request: prints one line with the verb and path, then the multipart
// fields as name=value and files as their name and size, or otherwise the raw body.
void print(const molvanta::sandbox::NicePlanetRequest& r) {
    std::cout << r.method << " " << r.path;
    if (r.path == "/autenticacao") {
        std::cout << " (credentials)";  // the password stays out of the log
    } else if (!r.parts.empty()) {
        for (const auto& part : r.parts)
            std::cout << " [" << part.name << (part.filename.empty() ? "=" + part.data : ": file " + part.filename + ", " +
                                                                          std::to_string(part.data.size()) + " bytes")
                      << "]";
    } else if (!r.body.empty()) {
        std::cout << " " << r.body;
    }
    std::cout << std::endl;
}

}  // namespace

// Parses the options, then blocks stop signals before the simulator starts its threads, since
// threads inherit the signal mask of the thread that creates them. The main thread then waits for
// a stop signal and returns, which runs the simulator's destructor.
int main(int argc, char** argv) {
    molvanta::sandbox::SimulatorOptions options;
    // Default certificate folder, used when --tls is not given.
    options.tls = "niceplanet-tls";
    try {
        if (!molvanta::sandbox::parseSimulatorOptions(argc, argv, options, true)) {
            usage();
            return 2;
        }
        molvanta::sandbox::blockStopSignals();

        const auto tls = molvanta::sandbox::testCertificatesIn(options.tls);
        molvanta::sandbox::NicePlanetSimulator simulator(tls, options.port);
        if (!options.script.empty()) simulator.loadScript(options.script);
        simulator.onRequest(print);
        // The CA path is printed so that clients know which certificate to trust.
        std::cout << "NicePlanet simulator listening on " << simulator.baseUrl() << " (CA: " << tls.caCertificate.string()
                  << ")" << std::endl;
        molvanta::sandbox::waitForStopSignal();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "niceplanet-simulator: " << e.what() << std::endl;
        return 1;
    }
}
