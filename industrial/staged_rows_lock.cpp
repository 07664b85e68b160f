#include "industrial/staged_rows_lock.h"

#include "db/value_text.h"
#include "industrial/integration_log.h"

#include <mutex>
#include <unordered_map>

namespace molvanta::industrial {

struct StagedRowsLock::Slot {
    std::mutex mutex;
    int users = 0;  // holders and waiters; the slot goes when none is left
};

namespace {

std::mutex slotsMutex;
std::unordered_map<std::string, std::shared_ptr<StagedRowsLock::Slot>>& slots() {
    static std::unordered_map<std::string, std::shared_ptr<StagedRowsLock::Slot>> all;
    return all;
}

// Type-tagged, so that the number 12 and the text "12" stay apart.
std::string valueKey(const db::Value& value) {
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
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

}  // namespace

std::string StagedRowsLock::keyOf(const std::string& recurso, const db::Query& principal,
                                  const std::string& codigoOperacao) {
    std::string key;
    const char* stagingTable = stagingDeleteSQL(recurso);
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
    append(key, codigoOperacao);
    return key;
}

StagedRowsLock::StagedRowsLock(const std::string& recurso, const db::Query& principal,
                               const std::string& codigoOperacao)
    : key_(keyOf(recurso, principal, codigoOperacao)) {
    {
        std::lock_guard lock(slotsMutex);
        auto& slot = slots()[key_];
        if (!slot) slot = std::make_shared<Slot>();
        ++slot->users;
        slot_ = slot;
    }
    slot_->mutex.lock();
}

StagedRowsLock::~StagedRowsLock() {
    slot_->mutex.unlock();
    std::lock_guard lock(slotsMutex);
    if (--slot_->users == 0) slots().erase(key_);
}

}  // namespace molvanta::industrial
