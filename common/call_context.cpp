/*
 * Keeps one CallContext per thread. CallContextScope moves the previous context aside and moves it
 * back on destruction, so nested scopes unwind in reverse order.
 */
#include "common/call_context.h"

#include <utility>

namespace molvanta {

namespace {
thread_local CallContext current;
}

const CallContext& callContext() { return current; }

// The password function is called only when set, reading the session's value at that moment.
std::string callerPassword() { return current.password ? current.password() : std::string(); }

CallContextScope::CallContextScope(CallContext context) : previous_(std::move(current)) {
    current = std::move(context);
}

CallContextScope::~CallContextScope() { current = std::move(previous_); }

}  // namespace molvanta
