/*
 * Reads and writes the server's shared exchange table through the statements of ledger.h, and
 * derives each instance's user-lock id. Only ledgerInsert commits on its own, so the sent row is
 * visible to other instances once it returns; ledgerSetState and ledgerDelete run inside whatever
 * transaction the caller has open. Times are whole seconds since 1970, taken from nowSeconds.
 */
#include "exchange/ledger.h"

#include <chrono>

namespace molvanta::exchange {

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t instanceLockId(const std::string& instance) {
    // FNV-1a over the prefixed name; the prefix keeps an instance's id apart from ids hashed from
    // other text. The remainder by 2^30 gives 0 to 1073741823, which the int64 cast holds
    // unchanged.
    std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (const unsigned char c : "molvanta-instance " + instance) hash = (hash ^ c) * 1099511628211ull;
    return static_cast<std::int64_t>(hash % 1073741824ull);
}

namespace {

// Empty text is bound as NULL; the find query compares doc_key through NVL(..., '-'), so an empty
// key matches the rows stored without a key.
db::Value textOrNull(const std::string& text) { return text.empty() ? db::Value{} : db::Value{text}; }

}  // namespace

std::vector<LedgerRow> ledgerRowsOf(db::Connection& connection, const Exchange& exchange) {
    db::Query query(connection, ledgerFindSQL);
    query.setParam("DOC_KEY", textOrNull(exchange.key));
    query.setParam("RESOURCE_NAME", exchange.resource);
    query.setParam("SERVICE", exchange.service);
    query.setParam("METHOD", std::string(verbName(exchange.verb)));
    query.setParam("BODY_HASH", exchange.bodyHash);
    query.open();
    std::vector<LedgerRow> rows;
    for (query.first(); !query.eof(); query.next()) {
        LedgerRow row;
        row.id = query.fieldByName("exchange_id").asString();
        // A state name that stateOf does not know reads as Unknown, and a null status or time
        // reads as 0.
        row.state = stateOf(query.fieldByName("state").asString()).value_or(State::Unknown);
        row.instance = query.fieldByName("instance_name").asString();
        row.status = query.fieldByName("status").isNull() ? 0 : static_cast<int>(query.fieldByName("status").asInteger());
        row.answer = query.fieldByName("answer").asString();
        row.updatedAt = query.fieldByName("updated_at").isNull() ? 0 : query.fieldByName("updated_at").asInteger();
        row.heartbeatAt =
            query.fieldByName("heartbeat_at").isNull() ? 0 : query.fieldByName("heartbeat_at").asInteger();
        rows.push_back(std::move(row));
    }
    return rows;
}

void ledgerInsert(db::Connection& connection, const Exchange& exchange, const std::string& instance) {
    db::Transaction own(connection);
    connection.execute(ledgerInsertSQL, {{"EXCHANGE_ID", exchange.id},
                                         {"SERVICE", exchange.service},
                                         {"RESOURCE_NAME", exchange.resource},
                                         {"METHOD", std::string(verbName(exchange.verb))},
                                         {"DOC_KEY", textOrNull(exchange.key)},
                                         {"BODY_HASH", exchange.bodyHash},
                                         {"INSTANCE_NAME", instance},
                                         {"REPEATS_ID", textOrNull(exchange.repeats)},
                                         {"NOW", nowSeconds()}});
    own.commit();
}

void ledgerSetState(db::Connection& connection, const Exchange& exchange, State state) {
    connection.execute(ledgerStateSQL, {{"STATE", std::string(stateName(state))},
                                        {"STATUS", std::int64_t{exchange.status}},
                                        {"ANSWER", textOrNull(exchange.answer)},
                                        {"NOW", nowSeconds()},
                                        {"EXCHANGE_ID", exchange.id}});
}

void ledgerDelete(db::Connection& connection, const std::string& id) {
    connection.execute(ledgerDeleteSQL, {{"EXCHANGE_ID", id}});
}

}  // namespace molvanta::exchange
