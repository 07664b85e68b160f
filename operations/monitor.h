#pragma once

#include "web/web_request.h"

#include <optional>

namespace molvanta::web {

// The integration monitor: the page /monitor (files in monitor/ beside the
// executable) and its JSON answers under /monitor/api/. The operator signs
// in with a database login, which goes into a REST session exactly as an
// ERP caller's Basic credentials do; every reading of the ERP runs on a
// connection opened with that login.
//
//   POST   /monitor/api/session    sign in (Authorization: Basic); {"session": id, ...}
//   DELETE /monitor/api/session    sign out
//   GET    /monitor/api/resources  resources with their pending counts
//   GET    /monitor/api/log        recent exchanges (?resource=&situation=&key=&pending=1&before=)
//   GET    /monitor/api/log/<id>   the texts sent and returned by one exchange
//
// Calls after sign-in carry "Pragma: dssession=<id>". Nothing for other paths.
std::optional<WebResponse> serveMonitor(const WebRequest& request);

}  // namespace molvanta::web
