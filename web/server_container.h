#pragma once

#include "rest/rest_server.h"

namespace molvanta::web {

// The process's REST server and its authentication manager. Created once,
// before the window; the program that assembles the server registers the
// server classes in its registry.
class TServerContainer1 {
public:
    TServerContainer1();
    ~TServerContainer1();

    rest::RestServer& DSServer1() { return server_; }
    rest::AuthenticationManager& DSAuthenticationManager1() { return auth_; }

    // Authentication of a new session: stores "database" (config.ini),
    // "username" and "password"; never rejects.
    static void DSAuthenticationManager1UserAuthenticate(rest::Session& session, const std::string& User,
                                                         const std::string& Password, bool& valid);
    // Authorization of every call: always granted.
    static void DSAuthenticationManager1UserAuthorize(const std::string& qualifiedMethod, bool& valid);

private:
    rest::RestServer server_;
    rest::AuthenticationManager auth_;
};

// Accessors used by the web module and the window; null before the
// container exists and after it is destroyed.
rest::RestServer* DSServer();
rest::AuthenticationManager* DSAuthenticationManager();

// Ends every REST session of both contexts (the listener's Stop); does
// nothing when the container does not exist.
void terminateAllSessions();

}  // namespace molvanta::web
