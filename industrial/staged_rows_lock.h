#pragma once

#include "db/connection.h"

#include <memory>
#include <string>

namespace molvanta::industrial {

// Calls that would send the same staged rows (same resource, main
// statement, parameters and operation code; for master data, the same
// staging table and parameter values) run one after the other inside
// the process: a row is read, sent, deleted and logged by one call before
// the next one reads. Calls for other rows still run in parallel.
class StagedRowsLock {
public:
    // Waits until no other call holds the same rows.
    StagedRowsLock(const std::string& recurso, const db::Query& principal, const std::string& codigoOperacao);
    ~StagedRowsLock();
    StagedRowsLock(const StagedRowsLock&) = delete;
    StagedRowsLock& operator=(const StagedRowsLock&) = delete;

    // The rows' identity: resource, statement text, parameter values, code.
    // Master data is named by its staging table instead of resource and
    // statement, as Grupo and Familia read one table with other parameter names.
    static std::string keyOf(const std::string& recurso, const db::Query& principal,
                             const std::string& codigoOperacao);

    struct Slot;  // one per set of rows held or waited for

private:
    std::string key_;
    std::shared_ptr<Slot> slot_;
};

}  // namespace molvanta::industrial
