#pragma once

#include "web/server_container.h"

namespace molvanta::host {

// The server as this program assembles it: the REST container with the
// business classes registered, and the operators' surface (/health,
// /metrics, the monitor, the access log) hooked into the listener and the
// web module. Create it before any listener starts; tests that run a server
// in-process use it too, so they serve what the program serves.
class ServerAssembly : public web::TServerContainer1 {
public:
    ServerAssembly();
    ~ServerAssembly();
    ServerAssembly(const ServerAssembly&) = delete;
    ServerAssembly& operator=(const ServerAssembly&) = delete;
};

}  // namespace molvanta::host
