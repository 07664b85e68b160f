/*
 * Puts a whole test road in one process: optional simulators, the demo ERP pointed at them, and
 * optionally the assembled server with a listener on a free port. Accessors throw logic_error for
 * a part this road was built without.
 */
#include "host/test_road.h"

#include <stdexcept>

namespace molvanta::host {

namespace {

template <class T>
T& part(const std::unique_ptr<T>& held, const char* name) {
    if (!held) throw std::logic_error(std::string("this road has no ") + name);
    return *held;
}

}  // namespace

TestRoad::TestRoad(const Parts& parts) {
    // Simulators are built before the ERP so their base URLs exist when the ERP is pointed at
    // them.
    if (parts.protheus) protheus_ = std::make_unique<sandbox::ProtheusSimulator>();
    if (parts.niceplanet != nullptr) niceplanet_ = std::make_unique<sandbox::NicePlanetSimulator>(*parts.niceplanet);
    erp_ = std::make_unique<sandbox::DemoErp>(parts.rows);
    if (protheus_) erp_->setProtheusUrl(protheus_->baseUrl());
    if (niceplanet_) erp_->useNicePlanet(niceplanet_->baseUrl(), parts.niceplanet->caCertificate);
    if (parts.server) {
        container_ = std::make_unique<ServerAssembly>();
        listener_ = std::make_unique<web::HttpListener>();
        listener_->setDefaultPort(0);
    }
}

TestRoad::~TestRoad() {
    // The listener stops before any part is released, so no serving thread outlives the server or
    // the ERP it uses.
    stop();
    listener_.reset();
    container_.reset();
    erp_.reset();
    niceplanet_.reset();
    protheus_.reset();
}

sandbox::ProtheusSimulator& TestRoad::protheus() { return part(protheus_, "Protheus simulator"); }

sandbox::NicePlanetSimulator& TestRoad::niceplanet() { return part(niceplanet_, "NicePlanet simulator"); }

ServerAssembly& TestRoad::container() { return part(container_, "server"); }

web::HttpListener& TestRoad::listener() { return part(listener_, "listener"); }

void TestRoad::start() { listener().start(); }

void TestRoad::stop() {
    if (listener_) listener_->stop();
}

// Returns 0 when the road has no listener.
int TestRoad::port() const { return listener_ ? listener_->boundPort() : 0; }

std::string TestRoad::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port()) + path;
}

}  // namespace molvanta::host
