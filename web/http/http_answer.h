#pragma once

#include "web/http/http_request_reader.h"
#include "web/web_request.h"

#include <string>

namespace molvanta::web {

// The request as the web module sees it. A target in absolute form
// ("http://host/path") keeps its path and what follows.
WebRequest toWebRequest(const RequestHead& head, const std::string& remoteAddress, int serverPort);

// The bytes of an answer: status line, Date, Content-Type (the listener's
// "text/html; charset=UTF-8" when the module chose none), the module's
// headers, "X-Content-Type-Options: nosniff" (unless the module set it), Content-Length (not for 304) and, when the connection is not
// kept, "Connection: close". HEAD gets the headers only.
std::string answerBytes(const WebResponse& answer, const RequestHead& head, bool keepAlive);

// The answer to a request that cannot be read (or came too slowly); the
// connection is closed after it.
std::string refusalBytes(int status, const std::string& reason);

}  // namespace molvanta::web
