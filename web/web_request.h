#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace molvanta::web {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP request as the web module sees it, independent of the server library.
struct WebRequest {
    std::string method;         // "GET", "HEAD", ...
    std::string path;           // without the query, not decoded
    std::string query;          // the raw query, without "?"
    HeaderList headers;
    std::string remoteAddress;  // "127.0.0.1", "::1", ...
    int serverPort = 0;         // the local port the connection came in on
    std::string scriptName;     // always empty for the standalone listener

    // The first header of that name (compared without regard to case), or "".
    std::string header(std::string_view name) const;
    // The query parameters, percent-decoded ("+" read as a blank).
    std::vector<std::pair<std::string, std::string>> queryParameters() const;
    // The port of the Host header, or the connection's port when it names none.
    int hostPort() const;
};

// The answer of the web module. An empty content type leaves the choice to
// the listener ("text/html; charset=UTF-8").
struct WebResponse {
    int status = 200;
    std::string reason;  // empty: the standard reason of the status
    std::string contentType;
    HeaderList headers;
    std::string body;
    // The REST call's server-class instance, if any: the listener destroys it
    // once the answer is written.
    std::shared_ptr<void> instance;
    // The signed-in monitor user the answer was made for: the access log
    // names them. Never sent.
    std::string operatorName;

    void redirect(const std::string& location);
};

}  // namespace molvanta::web
