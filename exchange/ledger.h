#pragma once

#include "db/connection.h"
#include "db/statement_catalogue.h"
#include "exchange/exchange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The server's own table of exchanges (vorteq_mat.molvanta_exchange, DDL in
// erp_schema/): what every instance sharing the ERP can see of the others.
namespace molvanta::exchange {

inline constexpr const char* ledgerTable = "vorteq_mat.molvanta_exchange";
inline constexpr const char* ledgerScript = "50_molvanta_exchange.sql";

inline constexpr db::Statement ledgerFindSQL{"exchangeFind", "exchange (before a document goes out)", R"SQL(
SELECT exchange_id, state, instance_name, status, answer, updated_at, heartbeat_at
  FROM vorteq_mat.molvanta_exchange
 WHERE NVL(doc_key, '-') = NVL(:DOC_KEY, '-')
   AND resource_name = :RESOURCE_NAME
   AND service = :SERVICE
   AND method = :METHOD
   AND body_hash = :BODY_HASH
 ORDER BY exchange_id
)SQL"};

inline constexpr db::Statement ledgerInsertSQL{"exchangeSent", "exchange (before a document goes out)", R"SQL(
INSERT INTO vorteq_mat.molvanta_exchange
       (exchange_id, service, resource_name, method, doc_key, body_hash, state, instance_name, repeats_id,
        created_at, updated_at, heartbeat_at)
VALUES (:EXCHANGE_ID, :SERVICE, :RESOURCE_NAME, :METHOD, :DOC_KEY, :BODY_HASH, 'sent', :INSTANCE_NAME, :REPEATS_ID,
        :NOW, :NOW, :NOW)
)SQL"};

inline constexpr db::Statement ledgerStateSQL{"exchangeState", "exchange (answer read, outcome unknown, recorded)", R"SQL(
UPDATE vorteq_mat.molvanta_exchange
   SET state = :STATE,
       status = :STATUS,
       answer = :ANSWER,
       updated_at = :NOW,
       heartbeat_at = :NOW
 WHERE exchange_id = :EXCHANGE_ID
)SQL"};

inline constexpr db::Statement ledgerDeleteSQL{"exchangeClear", "exchange (outcome told to its caller)", R"SQL(
DELETE FROM vorteq_mat.molvanta_exchange WHERE exchange_id = :EXCHANGE_ID
)SQL"};

inline constexpr db::Statement ledgerHeartbeatSQL{"exchangeHeartbeat", "exchange (replay timer)", R"SQL(
UPDATE vorteq_mat.molvanta_exchange
   SET heartbeat_at = :NOW
 WHERE instance_name = :INSTANCE_NAME
   AND state IN ('sent', 'answered')
)SQL"};

inline constexpr db::Statement ledgerExpireSQL{"exchangeExpire", "exchange (replay timer)", R"SQL(
DELETE FROM vorteq_mat.molvanta_exchange
 WHERE state = 'recorded'
   AND updated_at < :OLDEST
)SQL"};

inline constexpr db::Statement ledgerOpenSQL{"exchangeOpen", "/monitor, --check", R"SQL(
SELECT exchange_id, service, resource_name, method, doc_key, state, instance_name, status, answer, repeats_id,
       created_at, updated_at, heartbeat_at
  FROM vorteq_mat.molvanta_exchange
 WHERE state <> 'recorded'
 ORDER BY exchange_id
)SQL"};

// An instance proves it is live by a user lock its own database session
// holds for as long as the instance runs; the database drops the lock with
// the session when the instance dies. Another instance probes it without
// waiting.
// Exclusive mode (DBMS_LOCK.X_MODE), waiting at most :ESPERA seconds.
// release_on_commit keeps its default FALSE: the lock must outlive the
// commits of the log rows, and SQL cannot pass a BOOLEAN. Called from SQL,
// not from a block, so the result code comes back as a row. The staged rows'
// turns and an instance's lock of life (waiting 0) share these two.
inline constexpr db::Statement pedirBloqueioSQL{"pedirBloqueio", "TServicosIndustrial (document calls, staged rows lock); exchange (an instance's sign of life)", R"SQL(
SELECT DBMS_LOCK.REQUEST(id => :ID_BLOQUEIO, lockmode => 6, timeout => :ESPERA) resultado
  FROM DUAL
)SQL"};

inline constexpr db::Statement liberarBloqueioSQL{"liberarBloqueio", "TServicosIndustrial (document calls, staged rows lock); exchange (an instance's sign of life)", R"SQL(
SELECT DBMS_LOCK.RELEASE(id => :ID_BLOQUEIO) resultado
  FROM DUAL
)SQL"};

// The user-lock id of an instance's name, 0 to 1073741823 (the range of user
// locks); the name is hashed apart from the staged rows' keys by its prefix.
std::int64_t instanceLockId(const std::string& instance);

struct LedgerRow {
    std::string id;
    State state = State::Sent;
    std::string instance;
    int status = 0;
    std::string answer;
    std::int64_t updatedAt = 0;    // seconds since 1970
    std::int64_t heartbeatAt = 0;  // seconds since 1970
};

std::int64_t nowSeconds();

// The table's rows of the same document (service, resource, verb, key, body hash).
std::vector<LedgerRow> ledgerRowsOf(db::Connection& connection, const Exchange& exchange);
// The `sent` row, committed in a transaction of its own.
void ledgerInsert(db::Connection& connection, const Exchange& exchange, const std::string& instance);
// A new state (with status and answer); in the caller's transaction when one is open.
void ledgerSetState(db::Connection& connection, const Exchange& exchange, State state);
void ledgerDelete(db::Connection& connection, const std::string& id);

}  // namespace molvanta::exchange
