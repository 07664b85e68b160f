#pragma once

#include <span>

namespace molvanta::db {

// A statement the server sends to the ERP database. Each is defined once,
// beside the code that runs it, and Query and Connection run nothing else:
// what the catalogue lists is what the server can send.
struct Statement {
    const char* name;  // catalogue name
    const char* call;  // the call that uses it
    const char* text;  // exactly what is sent
    // SET ROLE takes no bind parameters, so the role password is appended to
    // `text` when the statement runs; the catalogue never holds it.
    bool secretFollows = false;
};

// One folder's statements; the catalogue composes the lists of every folder.
using StatementList = std::span<const Statement* const>;

// The catalogue the server runs under. While one is set, Query and
// Connection refuse a Statement left out of it: one defined and missing from
// its folder's list fails the first test that runs it, instead of going
// unchecked by --check. An empty list lifts the rule.
void useCatalogue(StatementList catalogue);
// True when no catalogue is set or `statement` is in it.
bool catalogued(const Statement& statement);

// The statements of db/ itself: the role statement, the legacy module's and
// the data-dictionary look-up of a procedure's parameters.
StatementList dbStatements();

}  // namespace molvanta::db
