#pragma once

#include "db/connection.h"

#include <memory>

namespace molvanta::db {

// The legacy query module: its statements address the database registered
// as "data_base". Q_InsereLog calls the integration-log procedure with nine
// parameters, bound by the caller.
class TDMMolvantaAPI {
public:
    TDMMolvantaAPI();  // on a connection of its own to "data_base"
    // On a "data_base" connection that the caller owns and keeps open longer.
    explicit TDMMolvantaAPI(Connection& dataBase);

private:
    std::unique_ptr<Connection> dataBase_;  // declared first: the queries use it

public:
    Query Q_InsereLog;
};

}  // namespace molvanta::db
