/*
 * Decides and records what a monitor sign-in may do, and shapes the monitor's JSON answers. The
 * operator role is named by the [Monitor] OperatorRole setting and checked with a query on the
 * login's own connection; the sign-in stores "operator" or "viewer" in the session, and
 * monitorStanding reads that back, treating anything else as no standing. monitorAnswer escapes
 * markup characters and forbids caching; refuseUnlessOperator builds the 403 for anyone not an
 * operator.
 */
#include "operations/monitor_access.h"

#include "common/error_answers.h"
#include "common/settings.h"
#include "common/text.h"
#include "db/account_name.h"

namespace molvanta::operations {

namespace {

// Written only by the monitor's sign-in: a REST session never carries it.
constexpr const char* standingKey = "monitor.standing";

// Characters that would let a browser read JSON as markup, as JSON escapes:
// in JSON text they can only stand inside strings.
std::string withoutMarkup(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (const char c : json) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

std::string operatorRole() {
    // The setting is trimmed and falls back to defaultOperatorRole when not set.
    const auto name = db::accountName(trimmed(readSetting("Monitor", "OperatorRole", defaultOperatorRole)));
    // A role is one name: "A[B]" is a proxy logon, not a role.
    if (!name || name->logon != "\"" + name->account + "\"") return {};
    return name->account;
}

bool holdsOperatorRole(db::Connection& connection) {
    const auto role = operatorRole();
    if (role.empty()) return false;
    db::Query query(connection, monitorOperatorRoleSQL);
    query.setParam("ROLE", role);
    query.open();
    // Any row returned means the login holds the role.
    return !query.eof();
}

void markMonitorSignIn(rest::Session& session, bool mayAct) {
    session.put(standingKey, mayAct ? "operator" : "viewer");
}

MonitorStanding monitorStanding(const rest::Session& session) {
    const auto standing = session.get(standingKey);
    // Only the two values written by markMonitorSignIn count; an absent or other value is no
    // standing.
    if (standing == "operator") return MonitorStanding::Operator;
    if (standing == "viewer") return MonitorStanding::Viewer;
    return MonitorStanding::None;
}

web::WebResponse monitorAnswer(int status, const nlohmann::ordered_json& body) {
    web::WebResponse response;
    response.status = status;
    response.contentType = "application/json; charset=utf-8";
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // Compact, non-ASCII kept as UTF-8, and invalid UTF-8 replaced instead of throwing, so an odd
    // database text cannot fail the answer.
    response.body = withoutMarkup(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return response;
}

std::optional<web::WebResponse> refuseUnlessOperator(const rest::Session& session) {
    if (monitorStanding(session) == MonitorStanding::Operator) return std::nullopt;
    const auto role = operatorRole();
    const auto lacking = role.empty() ? "the database role that [Monitor] OperatorRole should name (it names none)"
                                      : "the database role " + role + " ([Monitor] OperatorRole)";
    auto body = restErrorObject("Only an operator may do this: the login " + session.get("username") + " does not hold " +
                                lacking + ". Ask the DBA to grant it, then sign in again.");
    body.update(nlohmann::ordered_json{{"code", "notOperator"}, {"role", role}});
    auto refusal = monitorAnswer(403, body);
    refusal.operatorName = session.get("username");
    return refusal;
}

}  // namespace molvanta::operations
