#pragma once

#include "db/connection.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// What the integration monitor page reads from the ERP's integration log.
namespace molvanta::web {

using Json = nlohmann::ordered_json;

// The most recent exchanges first, filtered; every filter may be NULL
// (SO_PENDENTES 0 or 1). One row more than a page tells that older ones exist.
inline constexpr const char* monitorLogSQL = R"SQL(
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
)SQL";

inline constexpr std::size_t monitorPageSize = 100;

// Every resource with its service and the number of its pending exchanges.
inline constexpr const char* monitorResourcesSQL = R"SQL(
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
)SQL";

// The texts of one exchange.
inline constexpr const char* monitorExchangeSQL = R"SQL(
SELECT l.id_integracao_log,
       l.json_envio,
       l.json_retorno,
       l.mensagem_retorno,
       l.id_resolve_integracao
  FROM vorteq_mat.integracao_log l
 WHERE l.id_integracao_log = :ID_INTEGRACAO_LOG
)SQL";

struct LogFilter {
    std::optional<std::int64_t> resource;
    std::string situation;  // part of the situation, any case; empty: any
    std::string key;        // the document key exactly; empty: any
    bool pendingOnly = false;
    std::optional<std::int64_t> before;  // older than this log id (the next page)
};

// {"rows":[{id, time, resource, service, identifier, key, situation, pending}], "more": bool}
Json readLog(db::Connection& erp, const LogFilter& filter);
// {"resources":[{id, resource, service, pending}]}
Json readResources(db::Connection& erp);
// {id, sent, returned, message, resolvedBy}, or nothing when no such row.
std::optional<Json> readExchange(db::Connection& erp, std::int64_t id);

}  // namespace molvanta::web
