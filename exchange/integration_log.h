#pragma once

#include "common/exchange_counters.h"
#include "db/connection.h"
#include "db/statement_catalogue.h"
#include "exchange/exchange.h"

#include <cstdint>
#include <set>
#include <string>

// The one writer of the integration log: every exchange with an outside
// service reaches the ERP's log through here, whether its call records it
// at once or a replay records it once the database takes it again.
namespace molvanta::exchange {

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

// The NicePlanet client's log call: the ERP's procedure adds the row.
inline constexpr db::Statement insereLogStatement{"Q_InsereLog", "tNicePlanetAPI.criarLogIntegracao", R"SQL(BEGIN
  vorteq_mat.pkg_integracao_log.inserir_log(:p_id_integracao_recurso, :p_identificador, :p_chave, :p_situacao,
                                            :p_jsonenvio, :p_jsonretorno, :p_mensagemretorno,
                                            :p_resolve_pendencia, :p_id_molvantaapi_contingencia);
END;)SQL"};

// The situation of a concluded exchange (see classificarStatus).
inline constexpr const char* situacaoConcluida = "Integração Concluida";

// A reclassification logs this, its type code, a blank and the verb label
// as its identifier ("Reclassificação NF INCLUSÃO").
inline constexpr const char* reclassificacaoPrefix = "Reclassificação ";

// The operation's identifier extended with the verb label.
std::string extendedIdentifier(const std::string& identificador, Verb verb);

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
// "PROTHEUS.PRODUTO 1001/I": the staging rows a successful exchange clears.
std::vector<std::string> stagedRowsOf(const Exchange& exchange);

// Next log id; "Sequence <name> não existe!" when the sequence is missing
// or not granted.
std::int64_t nextLogId(db::Connection& connection, const std::string& name);

// How the exchange's row in the server's own table ends with its recording.
enum class LedgerEnd {
    Clear,       // the caller is told the outcome now: the row goes
    KeepAnswer,  // its caller was told a failure: the row keeps the answer for a retry
    KeepUnknown, // the outcome is unknown: the row stays, so the next send names it
    None,        // nothing went out: there is no row
};

// The Protheus log of one exchange: the staging deletion (a successful
// exchange), the log rows and the end of its row in the server's own table,
// in one transaction. The statements are the ones above, nothing else.
class ProtheusLog {
public:
    // qIntegracaoRecurso and qIntegracaoLog are the module's own queries,
    // their statements already set.
    ProtheusLog(db::Connection& connection, db::Query& qIntegracaoRecurso, db::Query& qIntegracaoLog);

    void record(const Exchange& exchange, LedgerEnd end, bool deleteStaging);

    // Log rows written through this writer: a later document of the same
    // call does not resolve them, so an earlier failure stays pending.
    const std::set<std::int64_t>& ownRows() const { return ownRows_; }

private:
    void writeRows(const Exchange& exchange);
    bool resolvePending(std::int64_t idRecurso, std::int64_t idLog, const std::string& identificador,
                        const std::string& chave);

    db::Connection& connection_;
    db::Query& qIntegracaoRecurso_;
    db::Query& qIntegracaoLog_;
    std::set<std::int64_t> ownRows_;
};

// The NicePlanet log row of one exchange, through Q_InsereLog (bound by its
// module on the "data_base" connection). The row keeps the client's
// situation and message; resourceId 0 is logged as it is.
struct NicePlanetLogRow {
    double recurso = 0;
    std::string situacao;
    std::string mensagem;
};
void recordNicePlanet(db::Query& Q_InsereLog, const Exchange& exchange, const NicePlanetLogRow& row);

}  // namespace molvanta::exchange
