#include "db/dm_molvanta_api.h"
#include "db/procedure_arguments.h"
#include "db/session_conventions.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace molvanta::db {

namespace {

std::mutex catalogueMutex;
std::vector<const Statement*> catalogueInUse;  // ordered by address

}  // namespace

void useCatalogue(StatementList catalogue) {
    std::vector<const Statement*> sorted(catalogue.begin(), catalogue.end());
    std::sort(sorted.begin(), sorted.end(), std::less<>());
    const std::lock_guard lock(catalogueMutex);
    catalogueInUse = std::move(sorted);
}

bool catalogued(const Statement& statement) {
    const std::lock_guard lock(catalogueMutex);
    return catalogueInUse.empty() ||
           std::binary_search(catalogueInUse.begin(), catalogueInUse.end(), &statement, std::less<>());
}

StatementList dbStatements() {
    static constexpr const Statement* list[] = {&roleStatement, &insereLogStatement, &procedureArgumentsStatement};
    return list;
}

}  // namespace molvanta::db
