#pragma once

#include "host/server_assembly.h"
#include "sandbox/demo_erp.h"
#include "sandbox/niceplanet_simulator.h"
#include "sandbox/protheus_simulator.h"
#include "web/http/http_listener.h"

#include <memory>
#include <string>

namespace molvanta::host {

// The whole road in one process on loopback, for the road suites and the
// benchmarks: the embedded demo ERP, the simulators asked for (the ERP's
// service rows pointed at them), the server as the program assembles it and
// its listener on a free port. Settings, rows and scripts go in between the
// construction and start(), so the server's threads see them.
class TestRoad {
public:
    struct Parts {
        bool protheus = false;
        // A NicePlanet simulator with these certificates, trusted by the ERP's config.ini.
        const sandbox::TlsFiles* niceplanet = nullptr;
        // The server and its listener; without them, the ERP and the simulators alone.
        bool server = true;
        sandbox::DemoErp::Rows rows = sandbox::DemoErp::Rows::Sample;
    };

    explicit TestRoad(const Parts& parts);
    ~TestRoad();  // stops the listener first
    TestRoad(const TestRoad&) = delete;
    TestRoad& operator=(const TestRoad&) = delete;

    sandbox::DemoErp& erp() { return *erp_; }
    sandbox::ProtheusSimulator& protheus();
    sandbox::NicePlanetSimulator& niceplanet();
    ServerAssembly& container();
    web::HttpListener& listener();

    // Starts the listener on a free port.
    void start();
    void stop();
    int port() const;
    // http://127.0.0.1:<port><path>
    std::string url(const std::string& path) const;

private:
    // Declared in the order they are built; they go in reverse.
    std::unique_ptr<sandbox::ProtheusSimulator> protheus_;
    std::unique_ptr<sandbox::NicePlanetSimulator> niceplanet_;
    std::unique_ptr<sandbox::DemoErp> erp_;
    std::unique_ptr<ServerAssembly> container_;
    std::unique_ptr<web::HttpListener> listener_;
};

}  // namespace molvanta::host
