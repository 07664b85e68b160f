#pragma once

#include "db/driver.h"
#include "db/driver_config.h"

#include <string>
#include <utility>
#include <vector>

namespace molvanta::db {

// Production road: any ODBC driver through unixODBC; for the ERP, the
// operator's Oracle ODBC driver, the database name being the TNS service.
class OdbcDriver : public Driver {
public:
    // `driver` is the ODBC driver's registered name or library path;
    // `databaseKey` the connection-string key that names the database
    // ("DBQ" for Oracle's driver, "Database" for SQLite's and PostgreSQL's);
    // `options` more "key=value;" pairs of the connection string (a
    // server's host and port); `limits` bound every logon and statement.
    explicit OdbcDriver(std::string driver, std::string databaseKey = "DBQ", std::string options = {},
                        TimeLimits limits = {});

    std::unique_ptr<DriverConnection> connect(const std::string& database, const std::string& user,
                                              const std::string& password) override;

private:
    std::string driver_, databaseKey_, options_;
    TimeLimits limits_;
};

// ":NAME" parameters become "?" markers; the names in marker order (a name
// used twice is bound twice). Literals, quoted names and comments are kept.
std::pair<std::string, std::vector<std::string>> positionalParameters(const std::string& sql);

// The messages of the two time limits, which say which one passed.
std::string loginTimeoutMessage(std::chrono::seconds limit);
std::string queryTimeoutMessage(std::chrono::seconds limit);

}  // namespace molvanta::db
