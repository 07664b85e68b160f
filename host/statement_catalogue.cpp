/*
 * Builds once the list of every statement the server can send, by joining each folder's statement
 * list, sorting by name and refusing duplicates.
 */
#include "host/statement_catalogue.h"

#include "exchange/statement_list.h"
#include "industrial/statement_list.h"
#include "niceplanet/statement_list.h"
#include "operations/statement_list.h"
#include "resources/endpoint.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace molvanta::host {

namespace {

using db::Statement;
using db::StatementList;

std::vector<const Statement*> composed() {
    std::vector<const Statement*> all;
    for (const StatementList list : {db::dbStatements(), exchange::statements(), niceplanet::statements(), resources::statements(),
                                     industrial::statements(), operations::statements()})
        all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end(),
              [](const Statement* a, const Statement* b) { return std::strcmp(a->name, b->name) < 0; });
    // A name the check reports must lead to one statement.
    const auto twin = std::adjacent_find(all.begin(), all.end(), [](const Statement* a, const Statement* b) {
        return std::strcmp(a->name, b->name) == 0;
    });
    if (twin != all.end()) throw std::logic_error(std::string("Two statements are named ") + (*twin)->name);
    return all;
}

}  // namespace

const std::vector<const Statement*>& statementCatalogue() {
    // A function-local static is initialised once, thread-safely, on first call; if composed()
    // throws, the next call tries again, and ServerAssembly's constructor, and so main, fails with
    // it.
    static const std::vector<const Statement*> catalogue = composed();
    return catalogue;
}

}  // namespace molvanta::host
