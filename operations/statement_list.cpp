/*
 * Lists every statement the monitor and the metrics send, for the statement catalogue, as one
 * static array that outlives each call.
 */
#include "operations/statement_list.h"

#include "operations/monitor_access.h"
#include "operations/monitor_queries.h"

namespace molvanta::operations {

db::StatementList statements() {
    static constexpr const db::Statement* list[] = {
        &monitorLogSQL,           &monitorResourcesSQL,    &monitorExchangeSQL,
        &monitorResendSQL,        &monitorPendingSendsSQL, &monitorLaterExchangeSQL,
        &monitorActivitySQL,      &pendingGaugesSQL,
        &monitorOperatorRoleSQL,
    };
    return list;
}

}  // namespace molvanta::operations
