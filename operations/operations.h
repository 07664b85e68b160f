#pragma once

#include "rest/server_class.h"
#include "web/server_hooks.h"
#include "web/web_module_pool.h"
#include "web/web_request.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

// For the people who run the server: /health, /metrics and the access log.
//
// config.ini, section [Operations]:
//   AccessLog       1 (default): one line per request on standard output; 0 turns it off
//   MetricsClients  addresses and networks (a.b.c.d/n, v6/n) that may read
//                   /health and /metrics, separated by commas or blanks
namespace molvanta::operations {

using web::WebModulePool;
using web::WebRequest;
using web::WebResponse;

inline constexpr const char* defaultMetricsClients = "127.0.0.0/8, ::1";

// True when `address` is an address of one entry of `allowList`. Entries
// that are not addresses or networks allow nothing.
bool clientAllowed(const std::string& address, const std::string& allowList);

// The server class and method of a REST request: the registered names, or
// "other" for both when the request names no registered method (so that
// callers cannot add label values); nothing outside the REST prefixes.
std::optional<std::pair<std::string, std::string>> restCallLabels(const WebRequest& request,
                                                                  const rest::ServerClassRegistry* registry);

// One access-log line: local time, remote address, verb, path (the query is
// left out: it may carry a session id), status, duration and the first
// characters of the session id, then the monitor user an answer was made
// for. Never a credential or a whole session id.
std::string accessLogLine(const WebRequest& request, const WebResponse& response, std::chrono::nanoseconds duration,
                          std::chrono::system_clock::time_point at);

// /health and /metrics, answered without a web module and without a
// database, to allowed callers only; nothing for other paths.
std::optional<WebResponse> serveEndpoints(const WebRequest& request, const WebModulePool& pool);

// Counts an answered exchange for /metrics and writes its access-log line.
void observeExchange(const WebRequest& request, const WebResponse& response, std::chrono::nanoseconds duration,
                     std::chrono::system_clock::time_point startedAt);

// The operators' surface as hooks of the listener and the web module:
// /health and /metrics, the monitor, the counting and the access log.
web::ServerHooks operatorsHooks();

}  // namespace molvanta::operations
