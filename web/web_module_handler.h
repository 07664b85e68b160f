#pragma once

#include "web/http/request_handler.h"
#include "web/web_module_pool.h"

namespace molvanta::web {

// The application as the listener serves it: the listener-level handlers of
// the server hooks first (answers that need neither a module nor a
// database), then a pooled TWebModule1; the hooks' observers are told of
// every exchange, refusals included. The hooks are read per request, so a
// request sees the hooks of the moment it arrived.
class WebModuleHandler : public RequestHandler {
public:
    WebResponse handle(const WebRequest& request) override;
    void refused(const WebRequest& unread, const WebResponse& refusal,
                 std::chrono::system_clock::time_point startedAt) override;

private:
    WebResponse dispatch(const WebRequest& request);

    WebModulePool pool_;
};

}  // namespace molvanta::web
