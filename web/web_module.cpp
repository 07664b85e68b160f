/*
 * TWebModule1 answers each request handed to it. Dispatch tries, in order, the server hooks'
 * beforeDispatch handlers, the OpenAPI description, the enabled actions, the dispatchers and
 * finally the default action, and any exception becomes a 500 page. The dispatchers are the
 * "/datasnap" REST dispatcher, the file dispatcher on the executable's folder and the "/api/rest/"
 * REST dispatcher; the REST ones exist only if the server container existed at construction.
 * Actions render templates whose tags ServerFunctionInvokerHTMLTag fills, and the invoker action
 * and link are enabled per request for loopback callers only. Before js/serverfunctions.js is
 * served, the file hook regenerates it from the REST registry when it is older than the
 * executable.
 */
#include "web/web_module.h"

#include "common/call_context.h"
#include "common/settings.h"
#include "common/text.h"
#include "rest/js_proxy.h"
#include "web/path_mask.h"
#include "web/server_container.h"
#include "web/server_hooks.h"

#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <thread>

namespace molvanta::web {

namespace {

// Matched without regard to case, so "/DataSnap/x" also reaches the first REST dispatcher.
constexpr std::string_view datasnapMask = "/datasnap*";
constexpr std::string_view apiMask = "/api/rest/*";
constexpr std::string_view openApiPath = "/api/openapi.json";

// Paths of actions and requests: "/" counts as empty.
std::string_view actionPath(std::string_view path) { return path == "/" ? std::string_view() : path; }

std::string escapeHtml(std::string_view text) {
    std::string result;
    for (const char c : text) {
        switch (c) {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            default: result += c;
        }
    }
    return result;
}

const std::locale& hostLocale() {
    // std::locale("") throws when the environment names a locale the host lacks, and the classic
    // locale is then used; the result is built once, on first use.
    static const std::locale locale = [] {
        try {
            return std::locale("");
        } catch (const std::runtime_error&) {
            return std::locale::classic();
        }
    }();
    return locale;
}

// Local date and time in the host's short date and long time format.
std::string serverTime() {
    const auto now = std::time(nullptr);
    std::tm local{};
    // The reentrant form, because requests run on many threads.
    localtime_r(&now, &local);
    std::ostringstream text;
    text.imbue(hostLocale());
    text << std::put_time(&local, "%x %X");
    return text.str();
}

rest::RestRequest toRestRequest(const WebRequest& request) {
    return {request.method, request.path, request.queryParameters(), request.header("Authorization"),
            request.header("Pragma")};
}

// REST answers keep the text/html label their callers know; a browser that
// opens one anyway runs nothing from it, loads nothing and frames it nowhere.
constexpr const char* restContentPolicy = "default-src 'none'; frame-ancestors 'none'; sandbox";

WebResponse fromRestResponse(rest::RestResponse&& answer) {
    WebResponse response;
    response.status = answer.status;
    response.reason = std::move(answer.reason);
    response.headers = std::move(answer.headers);
    // Added to every REST answer, whatever headers the dispatcher set.
    response.headers.emplace_back("Content-Security-Policy", restContentPolicy);
    response.body = std::move(answer.body);
    response.instance = std::move(answer.instance);
    return response;
}

std::filesystem::path executablePath() {
    std::error_code ec;
    // The Linux link to the running executable; on failure the path is empty, the time lookup
    // fails and no proxy is generated.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::optional<std::filesystem::file_time_type> modificationTime(const std::filesystem::path& file) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return time;
}

// Written beside the target and renamed over it, so a concurrent reader
// sees the old file or the new one, never half of it.
void writeWhole(const std::filesystem::path& file, const std::string& text) {
    std::ostringstream suffix;
    // The suffix is per thread, so two threads regenerating at the same time never write the same
    // temporary file.
    suffix << ".tmp" << std::this_thread::get_id();
    auto temporary = file;
    temporary += suffix.str();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // Checked after close, so a failed flush also counts as a failure.
        if (!out) throw std::runtime_error("Cannot write the file \"" + file.filename().string() + "\"");
    }
    std::filesystem::rename(temporary, file);
}

}  // namespace

WebResponse internalErrorPage(const std::string& message, const std::string& path) {
    WebResponse response;
    response.status = 500;
    // Message and path are escaped; the content type stays empty, so the listener labels the page
    // text/html.
    response.body = "<html><body><h1>Internal Application Error</h1>\r\n<p>" + escapeHtml(message) +
                    "\r\n<p><hr width=\"100%\"><i>" + escapeHtml(path) + "</i></body></html>";
    return response;
}

TWebModule1::TWebModule1()
    : WebFileDispatcher1(executableDir(), [this](const std::filesystem::path& fileName) {
          WebFileDispatcher1BeforeDispatch(fileName);
      }) {
    // Order matters, because runAction takes the first enabled action whose path matches.
    actions_.push_back({"ReverseStringAction", "/ReverseString", true,
                        [this](const WebRequest& request, WebResponse& response) {
                            producePage(ReverseString, request, response);
                        }});
    actions_.push_back({"ServerFunctionInvokerAction", "/ServerFunctionInvoker", true,
                        [this](const WebRequest& request, WebResponse& response) {
                            producePage(ServerFunctionInvoker, request, response);
                        }});
    // "/" becomes the empty mask, which matches only "/" or an empty path, so any other unmatched
    // path goes on to the dispatchers.
    actions_.push_back({"DefaultAction", "/", true, [this](const WebRequest& request, WebResponse& response) {
                            WebModuleDefaultAction(request, response);
                        }});
    WebModuleCreate();
}

void TWebModule1::WebModuleCreate() {
    for (auto& action : actions_) {
        // Points into actions_, so it stays valid only while that vector is not resized after
        // construction.
        if (action.name == "ServerFunctionInvokerAction") FServerFunctionInvokerAction = &action;
    }
    DSServerMetaDataProvider1 = DSServer();
    auto* auth = DSAuthenticationManager();
    // Without the container no REST dispatcher exists: REST paths fall through to files and the
    // default action, and loginrequired says false.
    if (!DSServerMetaDataProvider1 || !auth) return;
    DSRESTWebDispatcher1 =
        std::make_unique<rest::RestDispatcher>(*DSServerMetaDataProvider1, *auth, "datasnap/", "rest/", false);
    DSRESTWebDispatcher2 =
        std::make_unique<rest::RestDispatcher>(*DSServerMetaDataProvider1, *auth, "api/", "rest/", true);
}

WebResponse TWebModule1::dispatch(const WebRequest& request) {
    // The database logons of the call are guarded by who made it.
    const CallContextScope caller({.address = request.remoteAddress});
    try {
        // Reset at every request, so one caller's address never enables the invoker for the next
        // caller.
        WebModuleBeforeDispatch(request);
        // Offered to the hooks; it reaches only the dispatchers, never the actions, and answers
        // 404 with the path when none of them claims the call.
        auto restCall = [this](const WebRequest& call) {
            if (auto answer = runDispatchers(call)) return std::move(*answer);
            WebResponse none;
            none.status = 404;
            none.body = "No REST dispatcher for " + call.path;
            return none;
        };
        // The loaded hooks stay alive for the whole loop even if new ones are set meanwhile; the
        // first handler with an answer ends dispatch.
        for (const auto& handler : serverHooks()->beforeDispatch) {
            if (auto answer = handler(request, restCall)) return std::move(*answer);
        }
        if (auto description = serveOpenApi(request)) return std::move(*description);
        WebResponse response;
        if (runAction(request, response)) return response;
        if (auto answer = runDispatchers(request)) return std::move(*answer);
        // When nothing matched, an empty path renders the page and any other path is redirected to
        // scriptName followed by "/".
        WebModuleDefaultAction(request, response);
        return response;
    } catch (const std::exception& error) {
        return internalErrorPage(error.what(), request.path);
    }
}

// The description of the REST surface, for tools and people: no session,
// no credentials, no database.
std::optional<WebResponse> TWebModule1::serveOpenApi(const WebRequest& request) const {
    if (!DSServerMetaDataProvider1 || !matchesMask(request.path, openApiPath)) return std::nullopt;
    WebResponse response;
    response.headers.emplace_back("Cache-Control", "no-cache");
    // Other methods get 405 with an Allow header and are still marked no-cache.
    if (request.method != "GET" && request.method != "HEAD") {
        response.status = 405;
        response.contentType = "text/plain; charset=utf-8";
        response.headers.emplace_back("Allow", "GET, HEAD");
        response.body = "Use GET\n";
        return response;
    }
    response.contentType = "application/json";
    response.body = DSServerMetaDataProvider1->openApiText(
        {.title = "Molvanta - servidor de integração", .version = MOLVANTA_VERSION});
    return response;
}

void TWebModule1::WebModuleBeforeDispatch(const WebRequest& request) {
    if (FServerFunctionInvokerAction) FServerFunctionInvokerAction->enabled = AllowServerFunctionInvoker(request);
}

bool TWebModule1::AllowServerFunctionInvoker(const WebRequest& request) const {
    const auto& address = request.remoteAddress;
    // Loopback in IPv4 and in both IPv6 spellings; any other text is refused.
    return address == "127.0.0.1" || address == "0:0:0:0:0:0:0:1" || address == "::1";
}

bool TWebModule1::runAction(const WebRequest& request, WebResponse& response) {
    for (const auto& action : actions_) {
        if (action.enabled && matchesMask(actionPath(request.path), actionPath(action.pathInfo))) {
            action.onAction(request, response);
            return true;
        }
    }
    return false;
}

std::optional<WebResponse> TWebModule1::runDispatchers(const WebRequest& request) {
    // Datasnap paths come before files, and files before "/api/rest/", so a path under that prefix
    // with a served extension is answered as a file.
    if (DSRESTWebDispatcher1 && matchesMask(request.path, datasnapMask))
        return fromRestResponse(DSRESTWebDispatcher1->dispatch(toRestRequest(request)));
    if (auto file = WebFileDispatcher1.dispatch(request)) return file;
    if (DSRESTWebDispatcher2 && matchesMask(request.path, apiMask))
        return fromRestResponse(DSRESTWebDispatcher2->dispatch(toRestRequest(request)));
    return std::nullopt;
}

void TWebModule1::WebModuleDefaultAction(const WebRequest& request, WebResponse& response) {
    if (actionPath(request.path).empty()) {
        producePage(ReverseString, request, response);
    } else {
        response.redirect(request.scriptName + "/");
    }
}

void TWebModule1::producePage(const PageProducer& producer, const WebRequest& request, WebResponse& response) const {
    response.body = producer.content(
        [&](const std::string& tagName) { return ServerFunctionInvokerHTMLTag(request, tagName); });
}

std::string TWebModule1::ServerFunctionInvokerHTMLTag(const WebRequest& request, const std::string& TagString) const {
    const auto tag = toLowerAscii(TagString);
    // Tag names are compared in lower case, and an unknown tag becomes empty text.
    if (tag == "urlpath") return request.scriptName;
    if (tag == "port") return std::to_string(request.hostPort());
    if (tag == "host") return request.header("Host");
    if (tag == "classname") return "TServerMethods1";
    if (tag == "loginrequired") return DSRESTWebDispatcher1 ? "true" : "false";
    if (tag == "serverfunctionsjs") return request.scriptName + "/js/serverfunctions.js";
    if (tag == "servertime") return serverTime();
    // The link appears only for loopback callers, matching the gate on the action itself.
    if (tag == "serverfunctioninvoker" && AllowServerFunctionInvoker(request)) {
        return "<div><a href=\"" + request.scriptName +
               "/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a></div>";
    }
    return {};
}

void TWebModule1::WebFileDispatcher1BeforeDispatch(const std::filesystem::path& fileName) {
    // Only the one canonical file: other spellings would each leave a copy.
    if (fileName != executableDir() / "js" / "serverfunctions.js" || !DSServerMetaDataProvider1) return;
    const auto executableTime = modificationTime(executablePath());
    if (!executableTime) return;
    std::error_code ec;
    // A missing file is written only when its folder already exists; an existing file is kept when
    // it is at least as new as the executable or its time cannot be read.
    if (std::filesystem::exists(fileName, ec)) {
        const auto fileTime = modificationTime(fileName);
        if (!fileTime || *fileTime >= *executableTime) return;
    } else if (ec || !std::filesystem::is_directory(fileName.parent_path(), ec)) {
        // A folder that is not there is not created on a caller's behalf: the answer is 404.
        return;
    }
    // Throws on a write failure, and dispatch turns that into the 500 page.
    writeWhole(fileName, rest::generateJsProxy(DSServerMetaDataProvider1->registry()));
}

}  // namespace molvanta::web
