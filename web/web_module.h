#pragma once

#include "rest/rest_server.h"
#include "web/page_producer.h"
#include "web/web_file_dispatcher.h"
#include "web/web_request.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace molvanta::web {

// The per-request dispatch object: three actions, then the "datasnap" REST
// dispatcher, the static files and the "api" REST dispatcher, then the
// default action. One instance serves one request at a time (see WebModulePool).
class TWebModule1 {
public:
    TWebModule1();

    WebResponse dispatch(const WebRequest& request);

    bool AllowServerFunctionInvoker(const WebRequest& request) const;
    std::string ServerFunctionInvokerHTMLTag(const WebRequest& request, const std::string& TagString) const;

private:
    struct WebAction {
        std::string name;
        std::string pathInfo;
        bool enabled = true;
        std::function<void(const WebRequest&, WebResponse&)> onAction;
    };

    void WebModuleCreate();
    void WebModuleBeforeDispatch(const WebRequest& request);
    void WebModuleDefaultAction(const WebRequest& request, WebResponse& response);
    void WebFileDispatcher1BeforeDispatch(const std::filesystem::path& fileName);

    std::optional<WebResponse> serveOpenApi(const WebRequest& request) const;
    bool runAction(const WebRequest& request, WebResponse& response);
    std::optional<WebResponse> runDispatchers(const WebRequest& request);
    void producePage(const PageProducer& producer, const WebRequest& request, WebResponse& response) const;

    std::vector<WebAction> actions_;
    WebAction* FServerFunctionInvokerAction = nullptr;
    PageProducer ReverseString{"templates/reversestring.html"};
    PageProducer ServerFunctionInvoker{"templates/serverfunctioninvoker.html"};
    WebFileDispatcher WebFileDispatcher1;
    // The server whose registry the client proxy describes.
    rest::RestServer* DSServerMetaDataProvider1 = nullptr;
    std::unique_ptr<rest::RestDispatcher> DSRESTWebDispatcher1;
    std::unique_ptr<rest::RestDispatcher> DSRESTWebDispatcher2;
};

// The answer to an error raised while an action or page is produced.
WebResponse internalErrorPage(const std::string& message, const std::string& path);

}  // namespace molvanta::web
