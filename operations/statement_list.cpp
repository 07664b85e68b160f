#include "operations/statement_list.h"

#include "operations/monitor_queries.h"

namespace molvanta::operations {

db::StatementList statements() {
    static constexpr const db::Statement* list[] = {
        &monitorLogSQL,           &monitorResourcesSQL,    &monitorExchangeSQL,
        &monitorResendSQL,        &monitorPendingSendsSQL, &monitorLaterExchangeSQL,
        &monitorActivitySQL,      &pendingGaugesSQL,
    };
    return list;
}

}  // namespace molvanta::operations
