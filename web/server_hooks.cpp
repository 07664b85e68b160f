/*
 * Holds the hooks in one atomic shared pointer: setting swaps in a whole new set, and a reader
 * keeps the set it loaded for as long as it runs.
 */
#include "web/server_hooks.h"

#include <atomic>

namespace molvanta::web {

namespace {

std::atomic<std::shared_ptr<const ServerHooks>>& current() {
    static std::atomic<std::shared_ptr<const ServerHooks>> hooks{std::make_shared<const ServerHooks>()};
    return hooks;
}

}  // namespace

void setServerHooks(ServerHooks hooks) { current().store(std::make_shared<const ServerHooks>(std::move(hooks))); }

std::shared_ptr<const ServerHooks> serverHooks() { return current().load(); }

}  // namespace molvanta::web
