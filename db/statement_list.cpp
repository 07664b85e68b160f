#include "db/dm_molvanta_api.h"
#include "db/session_conventions.h"

namespace molvanta::db {

StatementList dbStatements() {
    static constexpr const Statement* list[] = {&roleStatement, &insereLogStatement};
    return list;
}

}  // namespace molvanta::db
