#pragma once

#include "web/web_request.h"

#include <chrono>

namespace molvanta::web {

// What the HTTP transport asks of the application behind it. Both calls run
// on a connection's thread, several at once.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // The answer to one whole request.
    virtual WebResponse handle(const WebRequest& request) = 0;
    // Word of a request refused before it was read whole: only the peer is
    // known (method and path "-").
    virtual void refused(const WebRequest& unread, const WebResponse& refusal,
                         std::chrono::system_clock::time_point startedAt) = 0;
};

}  // namespace molvanta::web
