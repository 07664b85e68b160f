#pragma once

#include "db/statement_catalogue.h"

namespace molvanta::db {

// The parameters of a procedure, as the data dictionary lists them: how the
// check proves a PL/SQL call, which EXPLAIN PLAN cannot take. A procedure
// outside a package has no :PACKAGE (NULL).
inline constexpr Statement procedureArgumentsStatement{"qArgumentosProcedimento", "molvanta-server --check", R"SQL(
SELECT argument_name, position
  FROM all_arguments
 WHERE owner = :OWNER
   AND object_name = :OBJECT
   AND NVL(package_name, '-') = NVL(:PACKAGE, '-')
   AND argument_name IS NOT NULL
 ORDER BY position
)SQL"};

}  // namespace molvanta::db
