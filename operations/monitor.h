#pragma once

#include "web/server_hooks.h"
#include "web/web_request.h"

#include <functional>
#include <optional>

namespace molvanta::operations {

// The integration monitor: the page /monitor (files in monitor/ beside the
// executable) and its JSON answers under /monitor/api/. The operator signs
// in with a database login, which goes into a REST session exactly as an
// ERP caller's Basic credentials do; every reading of the ERP runs on a
// connection opened with that login.
//
//   POST   /monitor/api/session    sign in (Authorization: Basic); {"session": id, "mayAct", ...}
//   GET    /monitor/api/session    who is signed in, and whether they may act
//   DELETE /monitor/api/session    sign out
//   GET    /monitor/api/resources  resources with their pending counts
//   GET    /monitor/api/log        recent exchanges (?resource=&situation=&key=&pending=1&before=)
//   GET    /monitor/api/log/<id>   the texts sent and returned by one exchange
//   GET    /monitor/api/activity   exchanges per hour of the last 24 hours, by outcome
//   GET    /monitor/api/sends?resource=<id>  the calls that send a resource's pending exchanges
//   POST   /monitor/api/resend/<id> sends a pending exchange again, as the ERP would ({"outcome":
//                                   concluded, pending or failed}; 409 with "outcome": "resolved"
//                                   when it is no longer pending)
//
// Calls after sign-in carry "Pragma: dssession=<id>" (never a cookie, so no
// other site can make a browser send them); only sessions of this sign-in
// count, and actions (POST) need the operator role (monitor_access.h). Answers made for a session name
// its user for the access log. Nothing for other paths.
//
// `restCall` runs a REST request through the web module's own dispatch.
std::optional<web::WebResponse> serveMonitor(const web::WebRequest& request, const web::RestCall& restCall);

}  // namespace molvanta::operations
