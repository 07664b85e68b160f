#include "db/dm_molvanta_api.h"
#include "db/procedure_arguments.h"
#include "db/session_conventions.h"

namespace molvanta::db {

StatementList dbStatements() {
    static constexpr const Statement* list[] = {&roleStatement, &insereLogStatement, &procedureArgumentsStatement};
    return list;
}

}  // namespace molvanta::db
