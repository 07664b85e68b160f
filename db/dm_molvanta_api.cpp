/*
 * Binds Q_InsereLog either to a new, unopened "data_base" connection that the module owns, which
 * throws when the name is not registered, or to the caller's connection, leaving dataBase_ null.
 */
#include "db/dm_molvanta_api.h"

#include "db/database_registry.h"

namespace molvanta::db {

TDMMolvantaAPI::TDMMolvantaAPI() : dataBase_(connectionFor("data_base")), Q_InsereLog(*dataBase_, insereLogStatement) {}

TDMMolvantaAPI::TDMMolvantaAPI(Connection& dataBase) : Q_InsereLog(dataBase, insereLogStatement) {}

}  // namespace molvanta::db
