#pragma once

#include "web/http/http_connection.h"
#include "web/http/listener_settings.h"

#include <functional>

namespace molvanta::web {

enum class AcceptOutcome {
    AllTaken,          // nothing more waits in the backlog
    OutOfDescriptors,  // the rest waits in the backlog until descriptors free up
};

// Takes every connection waiting on a non-blocking listening socket and
// gives each to `adopt`, non-blocking, with its caller's address, the port
// it came in on, the head's time-out running and, from a trusted balancer,
// a PROXY header expected.
AcceptOutcome acceptWaiting(int listeningFd, const ListenerSettings& settings,
                            const std::function<void(ConnectionPtr)>& adopt);

}  // namespace molvanta::web
