// Standalone Protheus simulator for the sandbox and manual tests.
#include "sandbox/protheus_simulator.h"
#include "sandbox/simulator_script.h"
#include "sandbox/stop_signals.h"

#include <iostream>
#include <string>

namespace {

void usage() {
    std::cerr << "usage: protheus-simulator [--port N] [--script FILE]\n"
                 "  --port N       listen on 127.0.0.1:N (default: a free port)\n"
                 "  --script FILE  answers, one per line: SERVICE VERB STATUS [delay=MS] [trickle=MS] [BODY]\n"
                 "                 (\"*\" matches any service or verb; default 201 with a JSON object)\n";
}

}  // namespace

int main(int argc, char** argv) {
    molvanta::sandbox::SimulatorOptions options;
    try {
        // With withTls false, --tls, an unknown word or a flag without its value all return false,
        // which prints the usage and exits with 2.
        if (!molvanta::sandbox::parseSimulatorOptions(argc, argv, options, false)) {
            usage();
            return 2;
        }
        // Blocked before the simulator starts, so threads it creates inherit the mask and only the
        // sigwait in waitForStopSignal receives SIGINT or SIGTERM.
        molvanta::sandbox::blockStopSignals();

        molvanta::sandbox::ProtheusSimulator simulator(options.port);
        if (!options.script.empty()) simulator.loadScript(options.script);
        simulator.onRequest([](const molvanta::sandbox::RecordedRequest& r) {
            std::cout << r.method << " " << r.path << " " << r.body << std::endl;
        });
        std::cout << "Protheus simulator listening on " << simulator.baseUrl() << std::endl;
        // Printed on its own line so a calling script can read the port that was picked when none
        // was given.
        std::cout << "port " << simulator.port() << std::endl;
        molvanta::sandbox::waitForStopSignal();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "protheus-simulator: " << e.what() << std::endl;
        return 1;
    }
}
