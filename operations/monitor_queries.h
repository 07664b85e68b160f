#pragma once

#include "db/connection.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// What the integration monitor page reads from the ERP's integration log.
namespace molvanta::operations {

using Json = nlohmann::ordered_json;

// The most recent exchanges first, filtered; every filter may be NULL
// (SO_PENDENTES 0 or 1). One row more than a page tells that older ones exist.
inline constexpr db::Statement monitorLogSQL{"monitorLog", "monitor", R"SQL(
SELECT *
  FROM (SELECT l.id_integracao_log,
               l.timestamp_log,
               r.nome_recurso,
               a.nome servico,
               l.identificador,
               l.chave,
               l.situacao,
               l.resolve_integracao
          FROM vorteq_mat.integracao_log l,
               vorteq_mat.integracao_recurso r,
               vorteq_mat.integracao_api a
         WHERE r.id_integracao_recurso (+) = l.id_integracao_recurso
           AND a.id_integracao_api (+) = r.id_integracao_api
           AND (:ID_INTEGRACAO_RECURSO IS NULL OR l.id_integracao_recurso = :ID_INTEGRACAO_RECURSO)
           AND (:SITUACAO IS NULL OR INSTR(UPPER(l.situacao), UPPER(:SITUACAO)) > 0)
           AND (:SO_PENDENTES = 0 OR l.resolve_integracao = 1)
           AND (:CHAVE IS NULL OR l.chave = :CHAVE)
           AND (:ANTES_DE IS NULL OR l.id_integracao_log < :ANTES_DE)
         ORDER BY l.id_integracao_log DESC)
 WHERE ROWNUM <= 101
)SQL"};

inline constexpr std::size_t monitorPageSize = 100;

// Every resource with its service and the number of its pending exchanges.
inline constexpr db::Statement monitorResourcesSQL{"monitorResources", "monitor", R"SQL(
SELECT r.id_integracao_recurso,
       r.nome_recurso,
       a.nome servico,
       COUNT(l.id_integracao_log) pendentes
  FROM vorteq_mat.integracao_recurso r,
       vorteq_mat.integracao_api a,
       vorteq_mat.integracao_log l
 WHERE a.id_integracao_api (+) = r.id_integracao_api
   AND l.id_integracao_recurso (+) = r.id_integracao_recurso
   AND l.resolve_integracao (+) = 1
 GROUP BY r.id_integracao_recurso, r.nome_recurso, a.nome
 ORDER BY a.nome, r.nome_recurso
)SQL"};

// The texts of one exchange.
inline constexpr db::Statement monitorExchangeSQL{"monitorExchange", "monitor", R"SQL(
SELECT l.id_integracao_log,
       l.json_envio,
       l.json_retorno,
       l.mensagem_retorno,
       l.id_resolve_integracao
  FROM vorteq_mat.integracao_log l
 WHERE l.id_integracao_log = :ID_INTEGRACAO_LOG
)SQL"};

// One exchange with what tells the call that sends it again.
inline constexpr db::Statement monitorResendSQL{"monitorResend", "monitor", R"SQL(
SELECT l.id_integracao_log,
       l.id_integracao_recurso,
       r.nome_recurso,
       l.identificador,
       l.chave,
       l.resolve_integracao
  FROM vorteq_mat.integracao_log l,
       vorteq_mat.integracao_recurso r
 WHERE r.id_integracao_recurso (+) = l.id_integracao_recurso
   AND l.id_integracao_log = :ID_INTEGRACAO_LOG
)SQL"};

// The pending exchanges of one resource, oldest first.
inline constexpr db::Statement monitorPendingSendsSQL{"monitorPendingSends", "monitor", R"SQL(
SELECT l.id_integracao_log,
       r.nome_recurso,
       l.identificador,
       l.chave
  FROM vorteq_mat.integracao_log l,
       vorteq_mat.integracao_recurso r
 WHERE r.id_integracao_recurso = l.id_integracao_recurso
   AND l.id_integracao_recurso = :ID_INTEGRACAO_RECURSO
   AND l.resolve_integracao = 1
 ORDER BY l.id_integracao_log
)SQL"};

// The newest exchange of a document after a given one: what a send wrote.
inline constexpr db::Statement monitorLaterExchangeSQL{"monitorLaterExchange", "monitor", R"SQL(
SELECT *
  FROM (SELECT l.id_integracao_log,
               l.situacao,
               l.resolve_integracao
          FROM vorteq_mat.integracao_log l
         WHERE l.id_integracao_recurso = :ID_INTEGRACAO_RECURSO
           AND l.identificador = :IDENTIFICADOR
           AND l.chave = :CHAVE
           AND l.id_integracao_log > :ID_INTEGRACAO_LOG
         ORDER BY l.id_integracao_log DESC)
 WHERE ROWNUM <= 1
)SQL"};

// Exchanges per hour since a moment, by situation and pending state.
inline constexpr db::Statement monitorActivitySQL{"monitorActivity", "monitor", R"SQL(
SELECT TO_CHAR(l.timestamp_log, 'YYYY-MM-DD HH24') hora,
       l.situacao,
       l.resolve_integracao,
       COUNT(*) quantos
  FROM vorteq_mat.integracao_log l
 WHERE l.timestamp_log >= :DESDE
 GROUP BY TO_CHAR(l.timestamp_log, 'YYYY-MM-DD HH24'), l.situacao, l.resolve_integracao
)SQL"};

// Per resource: its pending exchanges and when the oldest was logged.
inline constexpr db::Statement pendingGaugesSQL{"pendingGauges", "metrics (pending gauges)", R"SQL(
SELECT r.nome_recurso,
       COUNT(l.id_integracao_log) pendentes,
       TO_CHAR(MIN(l.timestamp_log), 'YYYY-MM-DD HH24:MI:SS') mais_antigo
  FROM vorteq_mat.integracao_recurso r,
       vorteq_mat.integracao_log l
 WHERE l.id_integracao_recurso (+) = r.id_integracao_recurso
   AND l.resolve_integracao (+) = 1
 GROUP BY r.nome_recurso
)SQL"};

struct LogFilter {
    std::optional<std::int64_t> resource;
    std::string situation;  // part of the situation, any case; empty: any
    std::string key;        // the document key exactly; empty: any
    bool pendingOnly = false;
    std::optional<std::int64_t> before;  // older than this log id (the next page)
};

// {"rows":[{id, time, resource, service, identifier, key, situation, pending, resend}], "more": bool};
// resend is the call that sends a pending row again, or null.
Json readLog(db::Connection& erp, const LogFilter& filter);
// {"resources":[{id, resource, service, pending, resendable}]}
Json readResources(db::Connection& erp);
// {id, sent, returned, message, resolvedBy}, or nothing when no such row.
std::optional<Json> readExchange(db::Connection& erp, std::int64_t id);

// A logged exchange as a send again needs it.
struct LoggedExchange {
    std::int64_t id = 0;
    std::int64_t resource = 0;
    std::string resourceName, identifier, key;
    bool pending = false;
};
std::optional<LoggedExchange> readLoggedExchange(db::Connection& erp, std::int64_t id);

// {"resource": id, "sends":[{id, key, call}]}: one send per call, at its
// oldest pending exchange, oldest first; rows that no call sends are left out.
Json readPendingSends(db::Connection& erp, std::int64_t resource);

// What the newest exchange after `after` for the same resource, identifier
// and key shows: {id, situation, pending}, or nothing when none was logged.
std::optional<Json> readLaterExchange(db::Connection& erp, const LoggedExchange& after);

// How an exchange ended, as the chart and a send again count it.
enum class ExchangeState { Concluded, Pending, Failed };
// Pending while the log waits for another exchange; concluded when its
// situation is a success; failed otherwise (closed by a later exchange, or
// a failure the log never marks pending).
ExchangeState exchangeState(const std::string& situation, bool pending);
const char* stateName(ExchangeState state);

// {"hours":[{hour:"YYYY-MM-DD HH", concluded, pending, failed}]}: the 24
// hours up to the current one (local time), oldest first (23 on the day a
// clock is set back).
Json readActivity(db::Connection& erp, std::chrono::system_clock::time_point now);

}  // namespace molvanta::operations
