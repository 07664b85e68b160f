#pragma once

#include "web/web_request.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace molvanta::web {

class WebModulePool;

// Runs a REST request through the web module's own dispatch.
using RestCall = std::function<WebResponse(const WebRequest&)>;

// What the program that assembles the server adds around the listener and
// the web module, without either knowing who answers. Set before the
// listener starts; a request sees the hooks of the moment it arrived.
struct ServerHooks {
    // Tried in order by the listener before a web module is taken (answers
    // that need neither a module nor a database); the first answer wins.
    using ListenerHandler = std::function<std::optional<WebResponse>(const WebRequest&, const WebModulePool&)>;
    // Tried in order by the web module before its actions and dispatchers.
    using ModuleHandler = std::function<std::optional<WebResponse>(const WebRequest&, const RestCall&)>;
    // Told of every exchange once it is answered, refusals of unreadable
    // requests included (method and path "-").
    using Observer = std::function<void(const WebRequest&, const WebResponse&, std::chrono::nanoseconds duration,
                                        std::chrono::system_clock::time_point startedAt)>;

    std::vector<ListenerHandler> beforeModule;
    std::vector<ModuleHandler> beforeDispatch;
    std::vector<Observer> observers;
};

void setServerHooks(ServerHooks hooks);
// Never null: no hooks at all until some are set.
std::shared_ptr<const ServerHooks> serverHooks();

}  // namespace molvanta::web
