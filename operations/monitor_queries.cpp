#include "operations/monitor_queries.h"

#include <cstdio>

namespace molvanta::web {

namespace {

db::Value nullable(const std::string& text) { return text.empty() ? db::Value{} : db::Value{text}; }

db::Value nullable(const std::optional<std::int64_t>& number) {
    return number ? db::Value{*number} : db::Value{};
}

Json text(const db::Field& field) { return field.isNull() ? Json(nullptr) : Json(field.asString()); }

Json integer(const db::Field& field) { return field.isNull() ? Json(nullptr) : Json(field.asInteger()); }

// Dates always with their time, in one sortable form.
Json moment(const db::Field& field) {
    const auto* date = std::get_if<db::DateTime>(&field.value());
    if (!date) return text(field);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", date->year, date->month, date->day,
                  date->hour, date->minute, date->second);
    return buffer;
}

}  // namespace

Json readLog(db::Connection& erp, const LogFilter& filter) {
    db::Query query(erp, monitorLogSQL);
    query.setParam("ID_INTEGRACAO_RECURSO", nullable(filter.resource));
    query.setParam("SITUACAO", nullable(filter.situation));
    query.setParam("SO_PENDENTES", std::int64_t{filter.pendingOnly ? 1 : 0});
    query.setParam("CHAVE", nullable(filter.key));
    query.setParam("ANTES_DE", nullable(filter.before));
    query.open();
    auto rows = Json::array();
    for (query.first(); !query.eof() && rows.size() < monitorPageSize; query.next()) {
        rows.push_back({{"id", integer(query.fieldByName("id_integracao_log"))},
                        {"time", moment(query.fieldByName("timestamp_log"))},
                        {"resource", text(query.fieldByName("nome_recurso"))},
                        {"service", text(query.fieldByName("servico"))},
                        {"identifier", text(query.fieldByName("identificador"))},
                        {"key", text(query.fieldByName("chave"))},
                        {"situation", text(query.fieldByName("situacao"))},
                        {"pending", query.fieldByName("resolve_integracao").asString() == "1"}});
    }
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
                             {"pending", query.fieldByName("pendentes").asInteger()}});
    }
    return {{"resources", std::move(resources)}};
}

std::optional<Json> readExchange(db::Connection& erp, std::int64_t id) {
    db::Query query(erp, monitorExchangeSQL);
    query.setParam("ID_INTEGRACAO_LOG", id);
    query.open();
    if (query.isEmpty()) return std::nullopt;
    return Json{{"id", integer(query.fieldByName("id_integracao_log"))},
                {"sent", text(query.fieldByName("json_envio"))},
                {"returned", text(query.fieldByName("json_retorno"))},
                {"message", text(query.fieldByName("mensagem_retorno"))},
                {"resolvedBy", integer(query.fieldByName("id_resolve_integracao"))}};
}

}  // namespace molvanta::web
