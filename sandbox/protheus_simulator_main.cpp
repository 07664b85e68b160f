// Standalone Protheus simulator for the sandbox and manual tests.
#include "sandbox/protheus_simulator.h"
#include "sandbox/stop_signals.h"

#include <cstring>
#include <iostream>
#include <string>

namespace {

struct Options {
    int port = 0;
    std::string script;
};

void usage() {
    std::cerr << "usage: protheus-simulator [--port N] [--script FILE]\n"
                 "  --port N       listen on 127.0.0.1:N (default: a free port)\n"
                 "  --script FILE  answers, one per line: SERVICE VERB STATUS [delay=MS] [trickle=MS] [BODY]\n"
                 "                 (\"*\" matches any service or verb; default 201 with a JSON object)\n";
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            options.port = std::stoi(argv[++i]);
        } else if (arg == "--script" && i + 1 < argc) {
            options.script = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (!parse(argc, argv, options)) {
            usage();
            return 2;
        }
        molvanta::sandbox::blockStopSignals();

        molvanta::sandbox::ProtheusSimulator simulator(options.port);
        if (!options.script.empty()) simulator.loadScript(options.script);
        simulator.onRequest([](const molvanta::sandbox::RecordedRequest& r) {
            std::cout << r.method << " " << r.path << " " << r.body << std::endl;
        });
        std::cout << "Protheus simulator listening on " << simulator.baseUrl() << std::endl;
        std::cout << "port " << simulator.port() << std::endl;
        molvanta::sandbox::waitForStopSignal();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "protheus-simulator: " << e.what() << std::endl;
        return 1;
    }
}
