/*
 * Builds the log query module either on a "data_base" connection it opens and owns, or on the
 * caller's.
 */
#include "niceplanet/integration_log_module.h"

#include "db/database_registry.h"

namespace molvanta::niceplanet {

TDMMolvantaAPI::TDMMolvantaAPI() : dataBase_(db::connectionFor("data_base")), Q_InsereLog(*dataBase_, insereLogStatement) {}

// dataBase_ stays null here, so the caller's connection must outlive this module.
TDMMolvantaAPI::TDMMolvantaAPI(db::Connection& dataBase) : Q_InsereLog(dataBase, insereLogStatement) {}

}  // namespace molvanta::niceplanet
