#pragma once

#include "db/driver.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace molvanta::db {

// config.ini, section [Database], beside [Server] Database:
//   Engine                  odbc (default: Oracle through ODBC) or embedded
//   OdbcDriver              the ODBC driver's name in odbcinst.ini (or its library)
//   OdbcDatabaseKey         connection-string key that names the database (DBQ)
//   OdbcOptions             more connection-string pairs ("Server=...;Port=...")
//   DataFolder              folder of the embedded databases (relative to the executable)
//   LoginTimeout            seconds a new connection may take (0: the driver's own)
//   QueryTimeout            seconds one statement may take (0: no limit)
//   IdleTimeout             seconds an unused pooled connection stays open (0: no pool)
//   MaxConnectionsPerLogin  physical connections one login may hold at once
//   MaxConnectionAge        seconds after its logon a pooled connection is closed (0: never)
inline constexpr const char* defaultOdbcDriver = "Oracle 19 ODBC driver";

std::filesystem::path embeddedDataFolder();

// Engines other than ODBC are libraries of their own (db/embedded): the
// program that links one makes it known under its [Database] Engine name
// (any case) before the first connection. Production links ODBC only.
using EngineMaker = std::function<std::shared_ptr<Driver>()>;
void registerEngine(const std::string& name, EngineMaker make);

// Where the build puts the ERP schema scripts: <executable folder>/erp-schema.
std::filesystem::path erpSchemaFolder();

// The time limits of a database call; zero means none.
struct TimeLimits {
    std::chrono::seconds login{15};
    std::chrono::seconds query{30};
};
TimeLimits configuredTimeLimits();

struct PoolSettings {
    std::chrono::seconds idleTimeout{300};
    int maxPerLogin = 64;
    // A logon is checked again at least this often: a changed password or a
    // locked account reaches callers who keep using the old one.
    std::chrono::seconds maxAge{1800};
};
PoolSettings configuredPoolSettings();

}  // namespace molvanta::db
