/*
 * Builds a throwaway embedded ERP database for tests and benchmarks. The constructor remembers the
 * process's current config file, writes a config.ini naming the embedded engine and a fresh data
 * folder, makes it the process config, and creates the database from the ERP schema; the
 * destructor restores the remembered config and deletes the folder. The other members open owner
 * or demo-user sessions on that database file, run statements as owner, and point service rows at
 * given addresses.
 */
#include "sandbox/demo_erp.h"

#include "common/settings.h"
#include "common/temp_folder.h"
#include "db/driver_config.h"
#include "db/session_conventions.h"

#include <Poco/Base64Encoder.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace molvanta::sandbox {

DemoErp::DemoErp(Rows rows)
    : previousConfig_(molvanta::configFile()),
      folder_(newTempFolder("molvanta-demo")),
      config_(folder_ / "config.ini") {
    db::registerEmbeddedEngine();  // the config.ini below names it
    {
        std::ofstream ini(config_);
        ini << "[Server]\nDatabase=" << database << "\n\n[Database]\nEngine=embedded\nDataFolder=" << folder_.string()
            << "\n";
        // A failed write throws before the process config is switched, so the previous config
        // stays in force.
        if (!ini) throw std::runtime_error("Cannot write " + config_.string());
    }
    setConfigFile(config_);
    rolePassword_ = db::rolePassword();
    // The role password read just above is passed as the ROLE_PASSWORD substitution, so
    // rolePassword() matches the database as created; sample rows only for Rows::Sample.
    db::createEmbeddedDatabase(folder_, database, db::erpSchemaFolder(), rows == Rows::Sample,
                               {{"ROLE_PASSWORD", rolePassword_}});
}

DemoErp::~DemoErp() {
    setConfigFile(previousConfig_);
    // Removal errors are ignored because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path DemoErp::databaseFile() const { return db::embeddedDatabaseFile(folder_, database); }

std::unique_ptr<db::EmbeddedSession> DemoErp::owner() const {
    return db::EmbeddedSession::openAsOwner(databaseFile());
}

std::unique_ptr<db::EmbeddedSession> DemoErp::login() const {
    return db::EmbeddedSession::openAs(databaseFile(), user, password);
}

db::ResultSet DemoErp::query(const std::string& sql, const db::NamedParams& params) {
    // Each call opens its own owner session, which closes at the end of this statement.
    return owner()->query(sql, params);
}

long long DemoErp::execute(const std::string& sql, const db::NamedParams& params) {
    return owner()->execute(sql, params);
}

void DemoErp::setProtheusUrl(const std::string& url) {
    execute(R"SQL(UPDATE vorteq_mat.integracao_api SET url = :URL WHERE UPPER(nome) = 'PROTHEUS')SQL",
            {{"URL", url}});
}

void DemoErp::useNicePlanet(const std::string& url, const std::filesystem::path& caFile) {
    execute(R"SQL(UPDATE vorteq_mat.integracao_api SET url = :URL WHERE nome = 'SMGEO')SQL", {{"URL", url}});
    // The CA file is written to this object's config.ini, so it applies only while that config is
    // in force.
    writeIniValue(config_, "HTTP", "CAFile", caFile.string());
}

CallContext DemoErp::caller() {
    // The password is a compile-time constant, so the lambda needs no capture.
    return {.database = database, .user = user, .password = [] { return std::string(password); }};
}

std::string DemoErp::basicAuthorization() {
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    encoder << user << ":" << password;
    // close flushes the last encoded bytes and padding, which str() would otherwise miss.
    encoder.close();
    return "Basic " + text.str();
}

}  // namespace molvanta::sandbox
