#pragma once

#include "db/connection.h"
#include "exchange/integration_log.h"

#include <memory>

namespace molvanta::niceplanet {

// The log call is the exchange room's, the one writer of the integration log.
using exchange::insereLogStatement;

// The legacy query module: its statements address the database registered
// as "data_base". Q_InsereLog calls the integration-log procedure with nine
// parameters, bound by the caller.
class TDMMolvantaAPI {
public:
    TDMMolvantaAPI();  // on a connection of its own to "data_base"
    // On a "data_base" connection that the caller owns and keeps open longer.
    explicit TDMMolvantaAPI(db::Connection& dataBase);

private:
    std::unique_ptr<db::Connection> dataBase_;  // declared first: the queries use it

public:
    db::Query Q_InsereLog;
};

}  // namespace molvanta::niceplanet
