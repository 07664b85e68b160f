#pragma once

#include "db/connection.h"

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
    // ("DBQ" for Oracle's driver, "Database" for SQLite's).
    explicit OdbcDriver(std::string driver, std::string databaseKey = "DBQ");

    std::unique_ptr<DriverConnection> connect(const std::string& database, const std::string& user,
                                              const std::string& password) override;

private:
    std::string driver_, databaseKey_;
};

// ":NAME" parameters become "?" markers; the names in marker order (a name
// used twice is bound twice). Literals, quoted names and comments are kept.
std::pair<std::string, std::vector<std::string>> positionalParameters(const std::string& sql);

}  // namespace molvanta::db
