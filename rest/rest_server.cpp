#include "rest/rest_server.h"

#include "common/error_answers.h"
#include "common/settings.h"
#include "common/text.h"
#include "rest/json_writer.h"
#include "rest/request_parsing.h"
#include "common/retry_later.h"

#include <stdexcept>

namespace molvanta::rest {

namespace {

constexpr std::string_view invalidFormat =
    "Invalid request format. /className/methodName and eventual parameters expected.";
constexpr std::string_view sessionExpiredText =
    "The specified session has expired due to inactivity or was an invalid Session ID";

// The web layer claims its paths without regard to case, so the contexts
// are consumed the same way.
bool consumePrefix(std::string_view& path, std::string_view prefix) {
    // Both sides are upper-cased before comparing, so "DataSnap/" matches "datasnap/".
    if (path.size() < prefix.size() || toUpperAscii(path.substr(0, prefix.size())) != toUpperAscii(prefix)) return false;
    path.remove_prefix(prefix.size());
    return true;
}

// "rest/" also matches a path that ends right after "rest".
bool consumeRestContext(std::string_view& path, std::string_view restContext) {
    if (consumePrefix(path, restContext)) return true;
    // E.g. "rest/" gives bare "rest": a remaining path of exactly "rest" is consumed to empty, and
    // invoke then refuses it as having no class and method.
    const auto bare = restContext.substr(0, restContext.find('/'));
    return toUpperAscii(path) == toUpperAscii(bare) && consumePrefix(path, bare);
}

// The prefix is prepended to the method name: POST on Foo/Order calls Foo.updateOrder, GET calls
// Foo.Order.
std::optional<std::string> verbPrefix(const std::string& verb) {
    if (verb == "GET") return "";
    if (verb == "POST") return "update";
    if (verb == "PUT") return "accept";
    if (verb == "DELETE") return "cancel";
    return std::nullopt;
}

std::string errorBody(std::string_view message) { return writeJson(restErrorObject(message)); }

RestResponse textAnswer(int status, std::string body) {
    RestResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// The path as a refusal repeats it: what a browser would read as markup,
// and what is not printable, percent-encoded as a browser would send it.
std::string echoedPath(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // E.g. "<" becomes "%3C" and a space "%20"; "%" itself passes through unchanged.
        if (byte <= 0x20 || byte >= 0x7F || c == '<' || c == '>' || c == '&' || c == '"' || c == '\'') {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

// Takes the context and the REST context off `path`; the refusal when the
// path does not carry them.
std::optional<RestResponse> consumeContexts(const std::string& rawPath, std::string_view& path,
                                            std::string_view context, std::string_view restContext) {
    const auto fullPath = echoedPath(rawPath);
    // One leading slash is optional, so "/datasnap/rest/..." and "datasnap/rest/..." are treated
    // alike.
    if (path.starts_with('/')) path.remove_prefix(1);
    if (!consumePrefix(path, context)) return textAnswer(404, "Expected datasnap context in request " + fullPath);
    if (consumeRestContext(path, restContext)) return std::nullopt;
    const auto protocol = std::string(restContext.substr(0, restContext.find('/')));
    // Reached when the context matched but the REST context did not; the protocol named is
    // restContext without its slash, e.g. "rest".
    return textAnswer(501, "Specified protocol in request " + fullPath +
                               " is not supported. Current supported protocols are: " + protocol + ", json, tunnel");
}

RestResponse refuseVerb(const std::string& verb) {
    auto response =
        textAnswer(405, errorBody("HTTP method " + verb + " is not supported by the REST interface; use GET"));
    // Allow lists exactly the four verbs verbPrefix maps.
    response.headers.emplace_back("Allow", "GET, POST, PUT, DELETE");
    return response;
}

std::string requestedSessionId(const RestRequest& request) {
    for (const auto& [name, value] : request.query) {
        const auto key = toUpperAscii(name);
        if ((key == "SESSIONID" || key == "SID") && !value.empty()) return value;
    }
    return headerEntry(request.pragma, "dssession").value_or("");
}

// The instance is destroyed in the session it was created in, also when
// that happens after the call's own scope is gone.
std::shared_ptr<void> destroyedInSession(std::unique_ptr<ServerInstance> instance, std::shared_ptr<Session> session) {
    // The deleter holds the session, so the session stays alive until the instance is gone, and
    // the instance's destructor runs with that session current.
    return std::shared_ptr<void>(instance.release(), [session = std::move(session)](void* held) {
        CurrentSessionScope scope(session);
        delete static_cast<ServerInstance*>(held);
    });
}

Argument bindArgument(const PathSegment& segment, const ParamInfo& param, const std::string& qualifiedName) {
    // A null segment binds an empty argument whatever the parameter type.
    if (segment.null) return {};
    if (param.type == ParamType::Text) return segment.text;
    // E.g. "-1.5" binds -1.5; "abc" for a numeric parameter throws, which dispatch turns into a
    // 500 answer.
    if (const auto number = parseNumber(segment.text)) return *number;
    throw std::invalid_argument("Parameter " + param.name + " of " + qualifiedName + " expects a number, got \"" +
                                segment.text + "\"");
}

}  // namespace

constexpr std::size_t longestAuthorization = 4096;

RestServer::RestServer()
    : RestServer(&std::chrono::steady_clock::now,
                 static_cast<std::size_t>(readPositiveSetting("Server", "MaxSessions", SessionManager::defaultCapacity))) {}

RestServer::RestServer(SessionManager::Clock clock, std::size_t sessionCapacity)
    : sessions_(std::make_unique<SessionManager>(std::move(clock), sessionCapacity)) {}

RestServer::~RestServer() = default;

const std::string& RestServer::openApiText(const ApiInfo& info) {
    // Only the first caller's info is used; info passed on later calls has no effect on the cached
    // text.
    std::call_once(openApiComposed_, [&] { openApiText_ = composeOpenApi(registry_, info).dump(2); });
    return openApiText_;
}

RestDispatcher::RestDispatcher(RestServer& server, AuthenticationManager& auth, std::string context,
                               std::string restContext, bool unwrapResult)
    : server_(server),
      auth_(auth),
      context_(std::move(context)),
      restContext_(std::move(restContext)),
      unwrapResult_(unwrapResult) {}

RestResponse RestDispatcher::dispatch(const RestRequest& request) {
    std::string_view path = request.path;
    // Context refusals come before the verb check, so a wrong path with a wrong verb gets 404 or
    // 501, not 405.
    if (auto refusal = consumeContexts(request.path, path, context_, restContext_)) return std::move(*refusal);
    const auto prefix = verbPrefix(request.method);
    if (!prefix) return refuseVerb(request.method);

    RestResponse response;
    // Credentials are no bigger than Oracle's names and passwords: a longer
    // header would only make a session hold it.
    if (request.authorization.size() > longestAuthorization) {
        response.status = 431;
        response.body = errorBody("The Authorization header is longer than " + std::to_string(longestAuthorization) +
                                  " bytes");
        return response;
    }
    try {
        const auto session = resolveSession(request, response);
        // A null session means resolveSession has already filled response with the refusal.
        if (!session) return response;
        CurrentSessionScope scope(session);
        // Added before invoke, so a 500 or 429 thrown by the call still carries it, e.g.
        // "dssession=abc,dssessionexpires=1200000".
        response.headers.emplace_back("Pragma", "dssession=" + session->id() + ",dssessionexpires=" +
                                                    std::to_string(server_.sessions().remainingMilliseconds(session->id())));
        invoke(*prefix, path, session, response);
    } catch (const RetryLater& refusal) {
        response.status = 429;
        response.headers.emplace_back("Retry-After", std::to_string(refusal.retryAfterSeconds()));
        response.body = errorBody(refusal.what());
    } catch (const std::exception& error) {
        response.status = 500;
        response.body = errorBody(error.what());
    } catch (...) {
        response.status = 500;
        response.body = errorBody("The server method failed with an unknown error");
    }
    return response;
}

std::shared_ptr<Session> RestDispatcher::resolveSession(const RestRequest& request, RestResponse& response) {
    const auto id = requestedSessionId(request);
    // No id in the request opens a new session; an id the manager does not know gets 403 with its
    // own reason phrase.
    if (id.empty()) return createSession(request, response);
    if (auto session = server_.sessions().find(id)) return session;
    response.status = 403;
    response.reason = "Session has expired";
    response.body = writeJson(Json{{"SessionExpired", std::string(sessionExpiredText)}});
    return nullptr;
}

std::shared_ptr<Session> RestDispatcher::createSession(const RestRequest& request, RestResponse& response) {
    // Created before authentication so the handler can store its state in the session; without a
    // handler every caller is accepted.
    auto session = server_.sessions().create();
    const auto credentials = parseBasicCredentials(request.authorization);
    bool valid = true;
    if (auth_.userAuthenticate) auth_.userAuthenticate(*session, credentials.user, credentials.password, valid);
    if (valid) return session;
    // A refused login ends the new session at once, so no unauthenticated session remains.
    server_.sessions().terminate(session->id());
    response.status = 401;
    response.body = errorBody("The user name or password was not accepted");
    return nullptr;
}

void RestDispatcher::invoke(const std::string& verbPrefix, std::string_view callPath,
                            const std::shared_ptr<Session>& session, RestResponse& response) {
    const auto segments = splitSegments(callPath);
    // Both class and method are needed: "Foo" alone, "/bar" or "Foo//x" is refused as malformed.
    if (segments.size() < 2 || segments[0].text.empty() || segments[1].text.empty()) {
        throw std::invalid_argument(std::string(invalidFormat));
    }
    const auto& className = segments[0].text;
    const auto methodName = verbPrefix + segments[1].text;
    const auto qualifiedName = className + "." + methodName;
    const auto* classInfo = server_.registry().findClass(className);
    const auto* methodInfo = classInfo ? classInfo->findMethod(methodName) : nullptr;
    if (methodInfo == nullptr) throw std::invalid_argument(qualifiedName + " method not found in the server method list");

    // E.g. parameters (a, b) with path Foo/bar/1 gives given 1 and arguments [1, null];
    // Foo/bar/1/2/3 gives 3 and is refused.
    const auto given = segments.size() - 2;
    if (given > methodInfo->params.size()) {
        throw std::invalid_argument("Server method " + qualifiedName + " consumed only " +
                                    std::to_string(methodInfo->params.size()) + " input parameters out of " +
                                    std::to_string(given) +
                                    ". Either call with more parameters or change method definition.");
    }
    // Sized to the full parameter list, so omitted trailing arguments stay empty.
    std::vector<Argument> arguments(methodInfo->params.size());
    for (std::size_t i = 0; i < given; ++i) {
        arguments[i] = bindArgument(segments[i + 2], methodInfo->params[i], qualifiedName);
    }

    bool authorized = true;
    // Asked after binding, so a bad numeric argument fails before authorization is consulted.
    if (auth_.userAuthorize) auth_.userAuthorize(qualifiedName, authorized);
    if (!authorized) throw std::runtime_error("The call of " + qualifiedName + " was not authorized");

    // A new instance per call. A method that throws takes it down at once;
    // otherwise it goes with the response, after the answer is written.
    std::unique_ptr<ServerInstance> instance = classInfo->create();
    MethodResult result = methodInfo->invoke(*instance, arguments);
    // A method with no result yields null, written as {"result":[null]} wrapped or null unwrapped.
    auto values = Json::array({result ? std::move(*result) : Json(nullptr)});
    response.body = writeJson(unwrapResult_ ? values[0] : Json{{"result", std::move(values)}});
    // The instance reaches the response only after the body is written; earlier throws destroy it
    // here during unwinding.
    response.instance = destroyedInSession(std::move(instance), session);
}

}  // namespace molvanta::rest
