/*
 * Turns the [Database] settings into a driver and its limits. configuredDriver reads the engine
 * name: any engine but ODBC comes from the registry that registerEngine fills. ODBC is built from
 * the OdbcDriver, OdbcDatabaseKey and OdbcOptions settings and the time limits, then wrapped in a
 * PooledDriver with the pool settings. Engine names are upper-cased on both sides of the registry,
 * so a program may register one in any case.
 */
#include "db/driver_config.h"

#include "common/settings.h"
#include "db/connection.h"
#include "db/connection_pool.h"
#include "db/odbc_driver.h"
#include "db/sql_tokenizer.h"

#include <map>
#include <mutex>

namespace molvanta::db {

namespace {

// Whole seconds written alone; zero is a value of its own (see TimeLimits
// and PoolSettings).
std::chrono::seconds databaseSeconds(const char* key, std::chrono::seconds fallback) {
    return std::chrono::duration_cast<std::chrono::seconds>(
        readSeconds("Database", key, fallback, {.zero = true, .wholeText = true}));
}

struct Engines {
    std::mutex lock;
    std::map<std::string, EngineMaker> byName;  // upper-case names
};

// A function-local static, so the registry exists on first use whatever order other code registers
// in. The mutex guards the map when registration and lookup happen on different threads.
Engines& engines() {
    static Engines registered;
    return registered;
}

// Expects a name the caller has already upper-cased. An unknown name gives an empty EngineMaker,
// which tests false.
EngineMaker registeredEngine(const std::string& name) {
    auto& all = engines();
    const std::lock_guard held(all.lock);
    const auto found = all.byName.find(name);
    return found == all.byName.end() ? EngineMaker{} : found->second;
}

}  // namespace

void registerEngine(const std::string& name, EngineMaker make) {
    auto& all = engines();
    const std::lock_guard held(all.lock);
    all.byName[toUpperAscii(name)] = std::move(make);
}

std::filesystem::path embeddedDataFolder() {
    return besideExecutable(readSetting("Database", "DataFolder", "data"));
}

std::filesystem::path erpSchemaFolder() { return executableDir() / "erp-schema"; }

TimeLimits configuredTimeLimits() {
    const TimeLimits defaults;
    return {databaseSeconds("LoginTimeout", defaults.login), databaseSeconds("QueryTimeout", defaults.query)};
}

PoolSettings configuredPoolSettings() {
    const PoolSettings defaults;
    return {databaseSeconds("IdleTimeout", defaults.idleTimeout),
            static_cast<int>(readPositiveSetting("Database", "MaxConnectionsPerLogin", defaults.maxPerLogin)),
            databaseSeconds("MaxConnectionAge", defaults.maxAge)};
}

std::shared_ptr<Driver> configuredDriver() {
    const std::string engine = toUpperAscii(readSetting("Database", "Engine", "odbc"));
    if (engine != "ODBC") {
        // A registered maker is tried before the built-in error messages, so a maker registered as
        // embedded replaces the not-built-in error. ODBC is never looked up here, so registering
        // it changes nothing.
        if (const auto make = registeredEngine(engine)) return make();
        if (engine == "EMBEDDED")
            throw DatabaseError("config.ini: [Database] Engine embedded is not built into this program");
        throw DatabaseError("config.ini: [Database] Engine must be odbc or embedded, not '" + engine + "'");
    }
    const auto name = readSetting("Database", "OdbcDriver", defaultOdbcDriver);
    const auto key = readSetting("Database", "OdbcDatabaseKey", "DBQ");
    const auto options = readSetting("Database", "OdbcOptions");
    const auto limits = configuredTimeLimits();
    // Sessions opened under other settings are not mixed with these.
    const auto identity = name + '\n' + key + '\n' + options + '\n' + std::to_string(limits.login.count()) + '\n' +
                          std::to_string(limits.query.count());
    // At the ceiling a call waits for a connection as long as for a logon.
    const auto wait = limits.login.count() > 0 ? limits.login : TimeLimits{}.login;
    // The pool wait is the login limit when that is positive, and otherwise the default TimeLimits
    // login of 15 seconds: LoginTimeout 0 gives 15 and LoginTimeout 20 gives 20.
    return std::make_shared<PooledDriver>(std::make_shared<OdbcDriver>(name, key, options, limits), identity,
                                          configuredPoolSettings(), wait);
}

}  // namespace molvanta::db
