#include "db/procedure_arguments.h"
#include "db/session_conventions.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace molvanta::db {

namespace {

using Addresses = std::vector<const Statement*>;  // ordered by address; empty: no rule

// Set once by the assembly, read at every statement: the same way the
// server's hooks are held.
std::atomic<std::shared_ptr<const Addresses>>& inUse() {
    static std::atomic<std::shared_ptr<const Addresses>> catalogue{std::make_shared<const Addresses>()};
    return catalogue;
}

}  // namespace

void useCatalogue(StatementList catalogue) {
    auto sorted = std::make_shared<Addresses>(catalogue.begin(), catalogue.end());
    std::sort(sorted->begin(), sorted->end(), std::less<>());
    inUse().store(std::move(sorted));
}

bool catalogued(const Statement& statement) {
    const auto catalogue = inUse().load();
    return catalogue->empty() || std::binary_search(catalogue->begin(), catalogue->end(), &statement, std::less<>());
}

StatementList dbStatements() {
    static constexpr const Statement* list[] = {&roleStatement, &procedureArgumentsStatement};
    return list;
}

}  // namespace molvanta::db
