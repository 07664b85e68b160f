#include "db/driver_config.h"

#include "common/settings.h"
#include "db/connection.h"
#include "db/embedded/embedded_driver.h"
#include "db/odbc_driver.h"
#include "db/sql_tokenizer.h"

namespace molvanta::db {

std::filesystem::path embeddedDataFolder() {
    const std::filesystem::path folder = readSetting("Database", "DataFolder", "data");
    return folder.is_absolute() ? folder : executableDir() / folder;
}

std::filesystem::path erpSchemaFolder() { return executableDir() / "erp-schema"; }

std::shared_ptr<Driver> configuredDriver() {
    const std::string engine = toUpperAscii(readSetting("Database", "Engine", "odbc"));
    if (engine == "EMBEDDED") return std::make_shared<EmbeddedDriver>(embeddedDataFolder());
    if (engine == "ODBC") return std::make_shared<OdbcDriver>(readSetting("Database", "OdbcDriver", defaultOdbcDriver));
    throw DatabaseError("config.ini: [Database] Engine must be odbc or embedded, not '" + engine + "'");
}

}  // namespace molvanta::db
