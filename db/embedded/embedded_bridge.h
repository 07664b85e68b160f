#pragma once

#include "db/sql_tokenizer.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace molvanta::db {

// Turns one Oracle-dialect statement into SQLite's dialect.
//
// Tables live in one SQLite file under the name "SCHEMA.TABLE" (quoted), so
// VORTEQ_PEC.X and vorteq_pec.x name the same table and an unaliased table is
// still reachable by its bare name. Schema-qualified functions lose their
// qualifier; sequences become calls of ora_nextval/ora_currval; "(+)" outer
// joins become LEFT JOINs; "ROWNUM <= n" becomes LIMIT; '' becomes NULL, as
// Oracle reads it; "/" divides without truncating; parameter names are
// compared without regard to case.
//
// `schemas` holds the upper-case schema names that the database knows, so that
// "A.B" is read as a table only when A is one of them.
std::string translateStatement(std::string_view oracleSql, const std::set<std::string>& schemas);

// Upper-cased "SCHEMA.NAME" of a qualified name token run ("vorteq_mat", ".",
// "sq_x") or the bare name.
std::string qualifiedName(const std::vector<Token>& words);

// An identifier as Oracle compares it: upper-cased unless it was quoted.
std::string identifierName(const Token& t);

// Tokens without spaces and comments.
std::vector<Token> significantTokens(std::string_view sql);

// Index of the ")" that closes the "(" at `open`; ORA-00907 when none does.
std::size_t closeOf(const std::vector<Token>& t, std::size_t open);

// The quoted identifiers of a statement, as written: result labels that
// match one of them keep their case, every other label is upper-cased.
std::set<std::string> quotedNames(std::string_view sql);

}  // namespace molvanta::db
