#pragma once

#include <functional>
#include <string>

namespace molvanta {

// Who the call served on this thread comes from. The web module sets the
// address; the REST layer and the monitor add the login of the session.
struct CallContext {
    std::string address{};  // "" for work of the server's own
    std::string database{};
    std::string user{};
    // Read from where the session keeps it, so the password is not copied
    // for every call. Empty outside a session.
    std::function<std::string()> password{};
};

// The context of this thread's call; an empty one outside a call.
const CallContext& callContext();

// The password of the caller's login, "" outside a session.
std::string callerPassword();

// Makes a context current for the lifetime of the scope (restores the
// previous one afterwards).
class CallContextScope {
public:
    explicit CallContextScope(CallContext context);
    ~CallContextScope();
    CallContextScope(const CallContextScope&) = delete;
    CallContextScope& operator=(const CallContextScope&) = delete;

private:
    CallContext previous_;
};

}  // namespace molvanta
