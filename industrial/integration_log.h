#pragma once

#include "common/exchange_counters.h"
#include "db/statement_catalogue.h"
#include "industrial/protheus_types.h"

#include <optional>
#include <string>
#include <string_view>

// Statements and rules of the integration log as the industrial services
// write it.
namespace molvanta::industrial {

// The resource row of a resource name; only resources of the Protheus services.
inline constexpr db::Statement qIntegracaoRecursoSQL{"qIntegracaoRecurso", "TServicosIndustrial.gravaLogIntegracao", R"SQL(
SELECT id_integracao_recurso,
       id_integracao_api,
       nome_recurso,
       stored_procedure,
       frequencia,
       id_job,
       ponteiro_integracao,
       ultima_mensagem,
       resolve_automatico
  FROM vorteq_mat.integracao_recurso
 WHERE UPPER(nome_recurso) = UPPER(:NOME_RECURSO)
   AND UPPER(stored_procedure) LIKE '%PROTHEUS%'
   AND ROWNUM = 1
)SQL"};

// Earlier pending exchanges of the same resource, identifier and document.
inline constexpr db::Statement qIntegracaoLogSQL{"qIntegracaoLog", "TServicosIndustrial.gravaLogIntegracao", R"SQL(
SELECT id_integracao_log,
       id_integracao_recurso,
       timestamp_log,
       identificador,
       chave,
       situacao,
       json_envio,
       json_retorno,
       mensagem_retorno,
       resolve_integracao,
       id_resolve_integracao
  FROM vorteq_mat.integracao_log
 WHERE id_integracao_recurso = :ID_INTEGRACAO_RECURSO
   AND id_integracao_log < :ID_INTEGRACAO_LOG
   AND identificador = :IDENTIFICADOR
   AND resolve_integracao = 1
   AND chave = :CHAVE
)SQL"};

inline constexpr db::Statement resolvePendingLogSQL{"resolvePendingLog", "TServicosIndustrial.gravaLogIntegracao", R"SQL(
UPDATE vorteq_mat.integracao_log
   SET id_resolve_integracao = :ID_RESOLVE_INTEGRACAO,
       resolve_integracao = 0
 WHERE id_integracao_log = :ID_INTEGRACAO_LOG
)SQL"};

inline constexpr db::Statement insertLogSQL{"insertLog", "TServicosIndustrial.gravaLogIntegracao", R"SQL(
INSERT INTO vorteq_mat.integracao_log
       (id_integracao_log, id_integracao_recurso, timestamp_log, identificador, chave, situacao,
        json_envio, json_retorno, mensagem_retorno, resolve_integracao)
VALUES (:ID_INTEGRACAO_LOG, :ID_INTEGRACAO_RECURSO, :TIMESTAMP_LOG, :IDENTIFICADOR, :CHAVE, :SITUACAO,
        :JSON_ENVIO, :JSON_RETORNO, :MENSAGEM_RETORNO, :RESOLVE_INTEGRACAO)
)SQL"};

inline constexpr db::Statement updateResourceSQL{"updateResource", "TServicosIndustrial.gravaLogIntegracao", R"SQL(
UPDATE vorteq_mat.integracao_recurso
   SET ponteiro_integracao = :PONTEIRO_INTEGRACAO,
       ultima_mensagem = :ULTIMA_MENSAGEM
 WHERE id_integracao_recurso = :ID_INTEGRACAO_RECURSO
)SQL"};

inline constexpr db::Statement deleteStagingProdutoSQL{"deleteStagingProduto", "TServicosIndustrial.Produto", R"SQL(
DELETE FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = :ID_DOCUMENTO AND OPERACAO =  :OPERACAO
)SQL"};

inline constexpr db::Statement deleteStagingGrupoSQL{"deleteStagingGrupo", "TServicosIndustrial.Grupo, TServicosIndustrial.Familia", R"SQL(
DELETE FROM PROTHEUS.GRUPO WHERE ID_DOCUMENTO = :ID_DOCUMENTO AND OPERACAO =  :OPERACAO
)SQL"};

inline constexpr const char* logSequenceName = "vorteq_mat.sq_integracao_log";

// The one sequence the server reads; sequence() sends nothing else.
inline constexpr db::Statement logSequenceSQL{"sq_integracao_log", "TServicosIndustrial.sequence",
                                              "SELECT vorteq_mat.sq_integracao_log.NEXTVAL SEQUENCIAL FROM DUAL"};

// Verb label written into the log ("INCLUSÃO", ...) and the verb letter
// matched against a staging row's OPERACAO ("I", ...): the operation code a
// call takes.
const char* verbLabel(TMetodo metodo);
const char* verbLetter(TMetodo metodo);
// The method whose verb label `label` is; nothing for any other text.
std::optional<TMetodo> metodoOfLabel(std::string_view label);

// The situation of a concluded exchange (see classificarStatus).
inline constexpr const char* situacaoConcluida = "Integração Concluida";

// A reclassification logs this, its type code, a blank and the verb label
// as its identifier ("Reclassificação NF INCLUSÃO").
inline constexpr const char* reclassificacaoPrefix = "Reclassificação ";

// The operation's identifier extended with the verb label.
std::string extendedIdentifier(const std::string& identificador, TMetodo metodo);

struct Classificacao {
    std::string situacao;
    std::string ultimaMensagem;
    int resolveIntegracao;  // 1 pending, 0 done
};

Classificacao classificarStatus(int statusCode);

// The same classification as an outcome of the exchange metrics.
ExchangeOutcome exchangeOutcome(int statusCode);

// The staging-row deletion for a resource, or null when it has no staging table.
const db::Statement* stagingDeleteSQL(const std::string& recurso);

}  // namespace molvanta::industrial
