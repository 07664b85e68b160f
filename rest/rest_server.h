#pragma once

#include "rest/openapi.h"
#include "rest/server_class.h"
#include "rest/session.h"
#include "rest/session_manager.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace molvanta::rest {

// What the REST layer needs of one HTTP request.
struct RestRequest {
    std::string method;                                      // "GET", "POST", ...
    std::string path;                                        // without the query, not decoded
    std::vector<std::pair<std::string, std::string>> query;  // query parameters, decoded
    std::string authorization;                               // the Authorization header
    std::string pragma;                                      // the Pragma header
};

struct RestResponse {
    int status = 200;
    std::string reason;  // empty: the standard reason of the status
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The call's server-class instance: destroyed once the answer is written,
    // so closing what it opened does not delay the caller.
    std::shared_ptr<void> instance;
};

// Authentication and authorization events of the REST server.
struct AuthenticationManager {
    // Called once for a new session with the Basic credentials.
    std::function<void(Session& session, const std::string& user, const std::string& password, bool& valid)>
        userAuthenticate;
    // Called for every method call.
    std::function<void(const std::string& qualifiedMethod, bool& valid)> userAuthorize;
};

// The one REST server of the process: registered classes and sessions.
class RestServer {
public:
    // Holds at most [Server] MaxSessions sessions (config.ini).
    RestServer();
    // With the clock that times the sessions' inactivity and the session
    // ceiling (tests).
    explicit RestServer(SessionManager::Clock clock,
                        std::size_t sessionCapacity = SessionManager::defaultCapacity);
    ~RestServer();

    ServerClassRegistry& registry() { return registry_; }
    SessionManager& sessions() { return *sessions_; }

    // The OpenAPI description of the registered classes as JSON text,
    // composed when first asked: classes are registered before the first
    // request, and do not change afterwards.
    const std::string& openApiText(const ApiInfo& info);

private:
    ServerClassRegistry registry_;
    std::once_flag openApiComposed_;
    std::string openApiText_;
    std::unique_ptr<SessionManager> sessions_;
};

// A REST dispatcher: claims the paths under its context and answers them.
class RestDispatcher {
public:
    // context "datasnap/" or "api/", restContext "rest/"; with unwrapResult the
    // one-element result array is replaced by its element (the "api" format).
    RestDispatcher(RestServer& server, AuthenticationManager& auth, std::string context,
                   std::string restContext, bool unwrapResult);

    // Answers one request whose path the web layer gave to this dispatcher.
    // The contexts are matched without regard to case. Besides the call's
    // own answers: 404/501 as plain text for a wrong context or protocol,
    // 405 (with Allow) for verbs other than GET, POST, PUT and DELETE, 403
    // for an unknown or expired session, 401 when authentication refuses,
    // 429 with Retry-After when the call throws RetryLater.
    // Every answer of a resolved session carries its Pragma header, errors
    // included. Classes must be registered before the first dispatch.
    RestResponse dispatch(const RestRequest& request);

private:
    // The session named by the request, a new authenticated one, or null
    // (after filling `response`) when the call must stop here.
    std::shared_ptr<Session> resolveSession(const RestRequest& request, RestResponse& response);
    std::shared_ptr<Session> createSession(const RestRequest& request, RestResponse& response);
    // Resolves and runs the call in `callPath` ("class/method/args..."): the
    // answer body, and the instance in `response`.
    void invoke(const std::string& verbPrefix, std::string_view callPath, const std::shared_ptr<Session>& session,
                RestResponse& response);

    RestServer& server_;
    AuthenticationManager& auth_;
    std::string context_, restContext_;
    bool unwrapResult_;
};

}  // namespace molvanta::rest
