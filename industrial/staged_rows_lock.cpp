/*
 * Serializes the calls that would send the same staged rows, both among the threads of this
 * process and among every process sharing the database. StagedRowsLock turns a call into a string
 * key and queues on a timed mutex kept in a shared map under that key. The map entry lives only
 * while some call holds or waits for it. DatabaseRowsLock hashes a key into a DBMS_LOCK id,
 * requests it with the time left before the caller's deadline, and releases it on destruction,
 * ending the session when the release cannot be confirmed. Both report a refusal as StagedRowsBusy
 * with a Portuguese message.
 */
#include "industrial/staged_rows_lock.h"

#include "common/settings.h"
#include "db/database_errors.h"
#include "db/value_text.h"
#include "industrial/integration_log.h"
#include "net/http_client.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace molvanta::industrial {

// A timed mutex, so that a wait can end at the caller's deadline; users is changed only under
// slotsMutex.
struct StagedRowsLock::Slot {
    std::timed_mutex mutex;
    int users = 0;  // holders and waiters; the slot goes when none is left
};

namespace {

// lockIdOf reduces its hash modulo this value, 2^30.
constexpr std::int64_t userLockIds = 1073741824;  // DBMS_LOCK's user range is 0 to 2^30 - 1

// DBMS_LOCK.REQUEST's result codes; esgotado is also what the in-process wait reports when its
// deadline passes.
enum RequestResult { concedido = 0, esgotado = 1, impasse = 2, parametroInvalido = 3, jaPossui = 4, idInvalido = 5 };

// Atomic because every DatabaseRowsLock constructor reads it, from any thread, while setEnabled
// may write it.
std::atomic<bool> databaseLockEnabled{true};

// Guards the map and every Slot's users count; it is held only for lookup and counting, never
// during the wait on a slot's mutex.
std::mutex slotsMutex;
// A function-local static, built on first use.
std::unordered_map<std::string, std::shared_ptr<StagedRowsLock::Slot>>& slots() {
    static std::unordered_map<std::string, std::shared_ptr<StagedRowsLock::Slot>> all;
    return all;
}

// Type-tagged, so that the number 12 and the text "12" stay apart.
std::string valueKey(const db::Value& value) {
    // The integer 12 gives "I12" and the text "12" gives "S12"; null gives "N", and the last
    // branch takes the one remaining alternative.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "N";
            else if constexpr (std::is_same_v<T, std::string>) return "S" + v;
            else if constexpr (std::is_same_v<T, std::int64_t>) return "I" + std::to_string(v);
            else if constexpr (std::is_same_v<T, double>) return "F" + db::plainDecimal(v);
            else if constexpr (std::is_same_v<T, db::Decimal>) return "D" + v.digits;
            else if constexpr (std::is_same_v<T, db::DateTime>) return "T" + db::canonicalDateText(v);
            else return "B" + v.bytes;
        },
        value);
}

// Each part with its length in front: no separator can be forged by a value.
void append(std::string& key, const std::string& part) {
    // "ab" then "c" gives "2:ab1:c" while "a" then "bc" gives "1:a2:bc", so a different split
    // never gives the same key.
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

}  // namespace

std::string StagedRowsLock::keyOf(const std::string& recurso, const db::Query& principal,
                                  const std::string& codigoOperacao) {
    // Example without a staging statement: resource "Abate", statement text "X", one integer
    // parameter ID = 5 and code "I" give "5:Abate1:X2:ID2:I51:I".
    std::string key;
    // With a staging statement, its text replaces resource and main statement and parameter names
    // are dropped, so only the values, in order, tell the rows apart.
    const db::Statement* staging = stagingDeleteSQL(recurso);
    const char* stagingTable = staging ? staging->text : nullptr;
    if (stagingTable) {
        append(key, stagingTable);
    } else {
        append(key, recurso);
        append(key, principal.sql());
    }
    for (const auto& [name, value] : principal.params()) {
        if (!stagingTable) append(key, name);
        append(key, valueKey(value));
    }
    // The operation code goes last, so the same rows under another code get another key.
    append(key, codigoOperacao);
    return key;
}

StagedRowsLock::StagedRowsLock(const std::string& recurso, const db::Query& principal,
                               const std::string& codigoOperacao, LockDeadline deadline)
    : key_(keyOf(recurso, principal, codigoOperacao)) {
    {
        // Joining or creating the slot and counting the user happen under one lock, so leave()
        // cannot erase the entry between lookup and increment.
        std::lock_guard lock(slotsMutex);
        auto& slot = slots()[key_];
        if (!slot) slot = std::make_shared<Slot>();
        ++slot->users;
        slot_ = slot;
    }
    // The wait is outside slotsMutex, so calls for other keys are not held up; the default
    // deadline waits without limit through lock().
    const bool held = deadline == LockDeadline::max() ? (slot_->mutex.lock(), true)
                                                        : slot_->mutex.try_lock_until(deadline);
    if (!held) {
        // A call that gave up is no longer a user: its count goes, and the entry too when nobody
        // else waits.
        leave();
        throw StagedRowsBusy(DatabaseRowsLock::refusal(esgotado, recurso, lockTimeout()));
    }
}

// Unlocks before leaving, so a waiter can take the mutex while the count still keeps the entry;
// the last user to leave erases it.
StagedRowsLock::~StagedRowsLock() {
    slot_->mutex.unlock();
    leave();
}

void StagedRowsLock::leave() {
    std::lock_guard lock(slotsMutex);
    // Erasing drops only the map's reference; this object's slot_ stays valid until it is
    // destroyed.
    if (--slot_->users == 0) slots().erase(key_);
}

// A configured value wins; the default adds the HTTP read and connect timeouts, and the cast to
// whole seconds drops any fraction.
std::chrono::seconds lockTimeout() {
    const auto http = net::HttpTimeouts::fromConfig();
    return std::chrono::duration_cast<std::chrono::seconds>(
        readSeconds("Industrial", "LockTimeout", http.read + http.connect));
}

// Equal keys give equal ids in any process; distinct keys can share an id after the modulo, which
// only makes their calls wait for each other.
std::int64_t DatabaseRowsLock::lockIdOf(const std::string& key) {
    // FNV-1a: the same id in every process and build.
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return static_cast<std::int64_t>(hash % userLockIds);
}

// A code without its own case, including -1 when REQUEST gave no result, falls to the default,
// which shows the number.
std::string DatabaseRowsLock::refusal(int resultCode, const std::string& recurso, std::chrono::seconds waited) {
    const std::string nadaEnviado = " Nada foi enviado; repita a chamada.";
    switch (resultCode) {
    case esgotado:
        return "Tempo de espera esgotado (" + std::to_string(waited.count()) +
               " s): outra chamada está enviando os mesmos registros de " + recurso + "." + nadaEnviado;
    case impasse:
        return "Impasse (deadlock) ao aguardar o bloqueio dos registros de " + recurso + " no banco." + nadaEnviado;
    case parametroInvalido:
        return "DBMS_LOCK.REQUEST recusou os parâmetros do bloqueio dos registros de " + recurso + "." + nadaEnviado;
    case idInvalido:
        return "DBMS_LOCK.REQUEST não reconheceu o identificador do bloqueio dos registros de " + recurso + "." +
               nadaEnviado;
    default:
        return "DBMS_LOCK.REQUEST respondeu " + std::to_string(resultCode) + " ao bloquear os registros de " +
               recurso + "." + nadaEnviado;
    }
}

// Rewrites the message only when it names DBMS_LOCK together with one of the missing-object or
// privilege codes; any other error passes unchanged.
std::string DatabaseRowsLock::failure(const std::string& databaseMessage) {
    // From a block Oracle says PLS-00201; from SQL, ORA-00904 on "DBMS_LOCK"."REQUEST".
    const auto says = [&](const char* code) { return databaseMessage.find(code) != std::string::npos; };
    const bool semPermissao =
        says("DBMS_LOCK") && (says("PLS-00201") || says("PLS-201") || says("ORA-00904") || says("ORA-01031"));
    if (!semPermissao) return databaseMessage;
    return "O usuário do banco não pode executar DBMS_LOCK: conceda EXECUTE em SYS.DBMS_LOCK ao usuário ou ao "
           "papel VORTEQ_USER (GRANT EXECUTE ON SYS.DBMS_LOCK TO VORTEQ_USER). Nada foi enviado. (" +
           databaseMessage + ")";
}

void DatabaseRowsLock::setEnabled(bool enabled) { databaseLockEnabled = enabled; }

DatabaseRowsLock::DatabaseRowsLock(db::Connection& connection, const std::string& key, const std::string& recurso,
                                   LockDeadline deadline)
    : id_(lockIdOf(key)) {
    // Disabled: connection_ stays null, so the destructor releases nothing.
    if (!databaseLockEnabled) return;
    const auto left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    // The time left, rounded up to whole seconds: 2.3 s left sends 3, and a deadline already past
    // sends 0, a single try.
    const auto espera = static_cast<std::int64_t>(std::ceil(std::max(0.0, left)));
    // Stays -1 when the statement returns no row or a null result, which refusal reports as an
    // unknown code.
    std::int64_t resultado = -1;
    try {
        db::Query pedido(connection, pedirBloqueioSQL);
        pedido.setParam("ID_BLOQUEIO", id_);
        pedido.setParam("ESPERA", espera);
        pedido.open();
        if (!pedido.isEmpty() && !pedido.fieldByName("resultado").isNull())
            resultado = pedido.fieldByName("resultado").asInteger();
    } catch (const db::DatabaseError& e) {
        // A failed statement is reported as StagedRowsBusy as well, carrying the grant advice when
        // that is the cause.
        throw StagedRowsBusy(failure(e.what()));
    }
    // Already owning it means an earlier call on this session left it: the
    // rows are ours all the same, and this call releases it.
    if (resultado != concedido && resultado != jaPossui)
        throw StagedRowsBusy(refusal(static_cast<int>(resultado), recurso, lockTimeout()));
    // Set only once the lock is held; a constructor that throws never runs the destructor, so
    // nothing is released for a lock never taken.
    connection_ = &connection;
}

DatabaseRowsLock::~DatabaseRowsLock() {
    if (!connection_) return;
    try {
        db::Query liberacao(*connection_, liberarBloqueioSQL);
        liberacao.setParam("ID_BLOQUEIO", id_);
        liberacao.open();
        // Only result 0 counts as released; any other result, no row or an exception goes on to
        // discard the session.
        if (!liberacao.isEmpty() && liberacao.fieldByName("resultado").asInteger() == 0) return;
    } catch (const std::exception&) {
    }
    // Not released: ending the session is the only sure way left; a kept
    // session would hold the lock for whoever takes it next.
    try {
        // Exceptions are swallowed because a destructor must not throw.
        connection_->discard();
    } catch (const std::exception&) {
    }
}

}  // namespace molvanta::industrial
