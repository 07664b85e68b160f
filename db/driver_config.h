#pragma once

#include <filesystem>
#include <string>

namespace molvanta::db {

// config.ini, section [Database], beside [Server] Database:
//   Engine      odbc (default: Oracle through ODBC) or embedded
//   OdbcDriver  the Oracle ODBC driver's name in odbcinst.ini
//   DataFolder  folder of the embedded databases (relative to the executable)
inline constexpr const char* defaultOdbcDriver = "Oracle 19 ODBC driver";

std::filesystem::path embeddedDataFolder();

// Where the build puts the ERP schema scripts: <executable folder>/erp-schema.
std::filesystem::path erpSchemaFolder();

}  // namespace molvanta::db
