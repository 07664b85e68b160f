/*
 * Runs the monitor's statements on the ERP connection and shapes their rows as JSON answers or
 * plain records. Each reader binds its parameters, opens a Query and walks the rows. Small helpers
 * map NULL fields to JSON null and dates to one "YYYY-MM-DD HH:MM:SS" form. Pending rows carry the
 * resend call text built by resendCall, which readPendingSends also uses to drop duplicates.
 * readActivity first lays out the hour labels and then adds the grouped database counts into them,
 * keyed by the same hour text the database produces.
 */
#include "operations/monitor_queries.h"

#include "operations/resend.h"

#include "industrial/integration_log.h"
#include "niceplanet/niceplanet_api.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <array>
#include <vector>

namespace molvanta::operations {

namespace {

// An empty string binds NULL, so the statement's ":X IS NULL" branch switches that filter off.
db::Value nullable(const std::string& text) { return text.empty() ? db::Value{} : db::Value{text}; }

// An absent number binds NULL for the same reason.
db::Value nullable(const std::optional<std::int64_t>& number) {
    return number ? db::Value{*number} : db::Value{};
}

Json text(const db::Field& field) { return field.isNull() ? Json(nullptr) : Json(field.asString()); }

Json integer(const db::Field& field) { return field.isNull() ? Json(nullptr) : Json(field.asInteger()); }

// Dates always with their time, in one sortable form.
Json moment(const db::Field& field) {
    // Only DateTime values are formatted here; any other value, NULL included, goes through
    // text().
    const auto* date = std::get_if<db::DateTime>(&field.value());
    if (!date) return text(field);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", date->year, date->month, date->day,
                  date->hour, date->minute, date->second);
    return buffer;
}

// The flag counts as set only when its text is exactly "1"; NULL or any other value is false.
bool isOne(const db::Field& field) { return !field.isNull() && field.asString() == "1"; }

// Null when resendCall finds no call for this resource, identifier and key.
Json resendText(const db::Query& query) {
    const auto call = resendCall(query.fieldByName("nome_recurso").asString(),
                                 query.fieldByName("identificador").asString(), query.fieldByName("chave").asString());
    return call ? Json(call->text()) : Json(nullptr);
}

// "YYYY-MM-DD HH" of a local time.
std::string hourText(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d %H", &local);
    return text;
}

}  // namespace

Json readLog(db::Connection& erp, const LogFilter& filter) {
    db::Query query(erp, monitorLogSQL);
    query.setParam("ID_INTEGRACAO_RECURSO", nullable(filter.resource));
    query.setParam("SITUACAO", nullable(filter.situation));
    // Bound as 0 or 1 because the statement tests SO_PENDENTES = 0 rather than NULL.
    query.setParam("SO_PENDENTES", std::int64_t{filter.pendingOnly ? 1 : 0});
    query.setParam("CHAVE", nullable(filter.key));
    query.setParam("ANTES_DE", nullable(filter.before));
    query.open();
    auto rows = Json::array();
    // The statement returns at most 101 rows; the loop keeps 100, and any extra row only feeds
    // "more".
    for (query.first(); !query.eof() && rows.size() < monitorPageSize; query.next()) {
        rows.push_back({{"id", integer(query.fieldByName("id_integracao_log"))},
                        {"time", moment(query.fieldByName("timestamp_log"))},
                        {"resource", text(query.fieldByName("nome_recurso"))},
                        {"service", text(query.fieldByName("servico"))},
                        {"identifier", text(query.fieldByName("identificador"))},
                        {"key", text(query.fieldByName("chave"))},
                        {"situation", text(query.fieldByName("situacao"))},
                        {"pending", isOne(query.fieldByName("resolve_integracao"))},
                        {"resend", isOne(query.fieldByName("resolve_integracao")) ? resendText(query) : Json(nullptr)}});
    }
    // "more" is true when the query counted more rows than a page; the ROWNUM limit lets it go
    // over by at most one.
    return {{"rows", std::move(rows)}, {"more", query.recordCount() > monitorPageSize}};
}

Json readResources(db::Connection& erp) {
    db::Query query(erp, monitorResourcesSQL);
    query.open();
    auto resources = Json::array();
    for (query.first(); !query.eof(); query.next()) {
        resources.push_back({{"id", integer(query.fieldByName("id_integracao_recurso"))},
                             {"resource", text(query.fieldByName("nome_recurso"))},
                             {"service", text(query.fieldByName("servico"))},
                             {"pending", query.fieldByName("pendentes").asInteger()},
                             {"resendable", resourceHasCalls(query.fieldByName("nome_recurso").asString())}});
    }
    return {{"resources", std::move(resources)}};
}

std::optional<Json> readExchange(db::Connection& erp, std::int64_t id) {
    db::Query query(erp, monitorExchangeSQL);
    query.setParam("ID_INTEGRACAO_LOG", id);
    query.open();
    // An id with no row gives nothing instead of a JSON object of nulls.
    if (query.isEmpty()) return std::nullopt;
    return Json{{"id", integer(query.fieldByName("id_integracao_log"))},
                {"sent", text(query.fieldByName("json_envio"))},
                {"returned", text(query.fieldByName("json_retorno"))},
                {"message", text(query.fieldByName("mensagem_retorno"))},
                {"resolvedBy", integer(query.fieldByName("id_resolve_integracao"))}};
}

std::optional<LoggedExchange> readLoggedExchange(db::Connection& erp, std::int64_t id) {
    db::Query query(erp, monitorResendSQL);
    query.setParam("ID_INTEGRACAO_LOG", id);
    query.open();
    if (query.isEmpty()) return std::nullopt;
    LoggedExchange exchange;
    exchange.id = id;
    // The resource comes through an outer join, so a log row without one becomes resource 0.
    exchange.resource = query.fieldByName("id_integracao_recurso").isNull()
                            ? 0
                            : query.fieldByName("id_integracao_recurso").asInteger();
    exchange.resourceName = query.fieldByName("nome_recurso").asString();
    exchange.identifier = query.fieldByName("identificador").asString();
    exchange.key = query.fieldByName("chave").asString();
    exchange.pending = isOne(query.fieldByName("resolve_integracao"));
    return exchange;
}

Json readPendingSends(db::Connection& erp, std::int64_t resource) {
    db::Query query(erp, monitorPendingSendsSQL);
    query.setParam("ID_INTEGRACAO_RECURSO", resource);
    query.open();
    auto sends = Json::array();
    // Call texts already listed. Rows come in ascending log id, so each call is kept at its oldest
    // pending row: three pending rows with the same call text give one entry, the one with the
    // lowest id.
    std::set<std::string> seen;
    for (query.first(); !query.eof(); query.next()) {
        const auto call = resendCall(query.fieldByName("nome_recurso").asString(),
                                     query.fieldByName("identificador").asString(),
                                     query.fieldByName("chave").asString());
        // Rows with no call, or with a call text already seen, are skipped.
        if (!call || !seen.insert(call->text()).second) continue;
        sends.push_back({{"id", integer(query.fieldByName("id_integracao_log"))},
                         {"key", text(query.fieldByName("chave"))},
                         {"call", call->text()}});
    }
    return {{"resource", resource}, {"sends", std::move(sends)}};
}

std::optional<Json> readLaterExchange(db::Connection& erp, const LoggedExchange& after) {
    db::Query query(erp, monitorLaterExchangeSQL);
    query.setParam("ID_INTEGRACAO_RECURSO", after.resource);
    query.setParam("IDENTIFICADOR", after.identifier);
    query.setParam("CHAVE", after.key);
    query.setParam("ID_INTEGRACAO_LOG", after.id);
    query.open();
    // The statement's descending order with ROWNUM <= 1 leaves only the newest later row.
    if (query.isEmpty()) return std::nullopt;
    return Json{{"id", integer(query.fieldByName("id_integracao_log"))},
                {"situation", text(query.fieldByName("situacao"))},
                {"pending", isOne(query.fieldByName("resolve_integracao"))}};
}

ExchangeState exchangeState(const std::string& situation, bool pending) {
    // Pending is tested first, so a pending row whose situation reads as a success still counts as
    // Pending.
    if (pending) return ExchangeState::Pending;
    if (situation == industrial::situacaoConcluida || situation == niceplanet::situacaoExecutada)
        return ExchangeState::Concluded;
    return ExchangeState::Failed;
}

const char* stateName(ExchangeState state) {
    switch (state) {
        case ExchangeState::Concluded: return "concluded";
        case ExchangeState::Pending: return "pending";
        case ExchangeState::Failed: return "failed";
    }
    // Reached only by a value outside the three enumerators.
    return "failed";
}

Json readActivity(db::Connection& erp, std::chrono::system_clock::time_point now) {
    constexpr int hours = 24;
    const auto current = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&current, &local);
    // Truncates to the start of the current hour; tm_isdst = -1 lets mktime decide whether
    // daylight saving applies to that local time.
    local.tm_min = local.tm_sec = 0;
    local.tm_isdst = -1;
    const std::time_t currentHour = std::mktime(&local);

    // Hour texts of the chart, oldest first, as the database groups local
    // times; the hour a daylight-saving change repeats is one bar, not two.
    std::vector<std::string> labels;
    std::map<std::string, std::array<std::int64_t, 3>> counts;
    for (int back = hours - 1; back >= 0; --back) {
        // Steps back whole hours of 3600 seconds from the current hour. Labels come out in time
        // order, so a repeated hour always follows its twin directly.
        auto label = hourText(currentHour - back * 3600);
        if (!labels.empty() && labels.back() == label) continue;
        counts[label] = {};
        labels.push_back(std::move(label));
    }
    std::tm first{};
    const std::time_t firstHour = currentHour - (hours - 1) * 3600;
    localtime_r(&firstHour, &first);
    // The start of the oldest bar in local time; tm_year counts from 1900 and tm_mon from 0, hence
    // the offsets.
    const db::DateTime since{first.tm_year + 1900, first.tm_mon + 1, first.tm_mday, first.tm_hour, 0, 0, 0};

    db::Query query(erp, monitorActivitySQL);
    query.setParam("DESDE", since);
    query.open();
    for (query.first(); !query.eof(); query.next()) {
        const auto found = counts.find(query.fieldByName("hora").asString());
        if (found == counts.end()) continue;  // logged with a clock ahead of ours
        const auto state = exchangeState(query.fieldByName("situacao").asString(),
                                         isOne(query.fieldByName("resolve_integracao")));
        // The state's enumerator value indexes the count array (Concluded 0, Pending 1, Failed 2).
        // The query groups by situation and flag as well, so one hour can add several rows into
        // the same slot.
        found->second[static_cast<std::size_t>(state)] += query.fieldByName("quantos").asInteger();
    }
    auto rows = Json::array();
    for (const auto& label : labels) {
        // Every label was inserted into counts above, so this lookup never adds an entry.
        const auto& count = counts[label];
        rows.push_back({{"hour", label},
                        {"concluded", count[static_cast<std::size_t>(ExchangeState::Concluded)]},
                        {"pending", count[static_cast<std::size_t>(ExchangeState::Pending)]},
                        {"failed", count[static_cast<std::size_t>(ExchangeState::Failed)]}});
    }
    return {{"hours", std::move(rows)}};
}

}  // namespace molvanta::operations
