#include "web/server_container.h"

#include "common/settings.h"

namespace molvanta::web {

namespace {

TServerContainer1* FModule = nullptr;
rest::RestServer* FDSServer = nullptr;
rest::AuthenticationManager* FDSAuthenticationManager = nullptr;

}  // namespace

TServerContainer1::TServerContainer1() {
    auth_.userAuthenticate = &TServerContainer1::DSAuthenticationManager1UserAuthenticate;
    auth_.userAuthorize = &TServerContainer1::DSAuthenticationManager1UserAuthorize;
    FModule = this;
    FDSServer = &server_;
    FDSAuthenticationManager = &auth_;
}

TServerContainer1::~TServerContainer1() {
    if (FModule != this) return;
    FModule = nullptr;
    FDSServer = nullptr;
    FDSAuthenticationManager = nullptr;
}

// Every caller is accepted: the credentials are the caller's own database
// login, checked by the database when a connection opens. The database name
// is read at every new session, so an edit reaches the next session.
void TServerContainer1::DSAuthenticationManager1UserAuthenticate(rest::Session& session, const std::string& User,
                                                                 const std::string& Password, bool& valid) {
    session.put("database", readSetting("Server", "Database", ""));
    session.put("username", User);
    session.putSecret("password", Password);
    valid = true;
}

void TServerContainer1::DSAuthenticationManager1UserAuthorize(const std::string&, bool& valid) { valid = true; }

rest::RestServer* DSServer() { return FDSServer; }

rest::AuthenticationManager* DSAuthenticationManager() { return FDSAuthenticationManager; }

void terminateAllSessions() {
    if (FDSServer) FDSServer->sessions().terminateAll();
}

}  // namespace molvanta::web
