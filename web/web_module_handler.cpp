/*
 * Answers each request by offering it first to the hook handlers in order, where the first one
 * that returns a response wins, and otherwise to a module leased from the pool. Every observer
 * then sees the request, its response, the measured duration and the wall-clock start, and refused
 * requests are reported with a zero duration.
 */
#include "web/web_module_handler.h"

#include "web/http/http_listener.h"
#include "web/server_hooks.h"

#include <optional>

namespace molvanta::web {

namespace {

using Clock = std::chrono::steady_clock;

// This 503 answer is sent when the pool already has its maximum number of modules serving.
WebResponse busyAnswer() {
    WebResponse answer;
    answer.status = 503;
    answer.body = WebModulePool::busyMessage;
    return answer;
}

}  // namespace

WebResponse WebModuleHandler::handle(const WebRequest& request) {
    const auto hooks = serverHooks();
    // The wall-clock start is only reported to observers, while the steady clock measures the
    // duration so clock adjustments cannot skew it.
    const auto startedAt = std::chrono::system_clock::now();
    const auto started = Clock::now();
    std::optional<WebResponse> answer;
    // The loop stops at the first handler that returns a value, so later handlers never see that
    // request.
    for (const auto& handler : hooks->beforeModule) {
        if ((answer = handler(request, pool_))) break;
    }
    WebResponse response = answer ? std::move(*answer) : dispatch(request);
    const auto duration = Clock::now() - started;
    for (const auto& observer : hooks->observers) observer(request, response, duration, startedAt);
    return response;
}

void WebModuleHandler::refused(const WebRequest& unread, const WebResponse& refusal,
                               std::chrono::system_clock::time_point startedAt) {
    for (const auto& observer : serverHooks()->observers) observer(unread, refusal, {}, startedAt);
}

WebResponse WebModuleHandler::dispatch(const WebRequest& request) {
    try {
        // The lease lives until this scope ends, so the module returns to the pool after dispatch,
        // even when dispatch throws.
        const auto module = pool_.acquire();
        if (!module) return busyAnswer();
        return (*module)->dispatch(request);
    } catch (const std::exception& error) {
        return internalErrorPage(error.what(), request.path);
    }
}

// A listener made without a handler serves the web module.
HttpListener::HttpListener() : HttpListener(std::make_shared<WebModuleHandler>()) {}

}  // namespace molvanta::web
