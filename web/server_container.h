#pragma once

#include "rest/rest_server.h"

namespace molvanta::web {

// The process's REST server, its authentication manager and the
// registrations of the server classes. Created once, before the window.
class TServerContainer1 {
public:
    TServerContainer1();
    ~TServerContainer1();

    rest::RestServer& DSServer1() { return server_; }
    rest::AuthenticationManager& DSAuthenticationManager1() { return auth_; }

private:
    rest::RestServer server_;
    rest::AuthenticationManager auth_;
};

// Accessors used by the web module and the window; null before the
// container exists and after it is destroyed.
rest::RestServer* DSServer();
rest::AuthenticationManager* DSAuthenticationManager();

}  // namespace molvanta::web
