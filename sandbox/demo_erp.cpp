#include "sandbox/demo_erp.h"

#include "common/settings.h"
#include "db/driver_config.h"
#include "db/embedded/embedded_driver.h"
#include "db/session_conventions.h"

#include <Poco/Base64Encoder.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace molvanta::sandbox {

namespace {

std::filesystem::path newFolder() {
    static std::atomic<int> counter{0};
    auto folder = std::filesystem::temp_directory_path() /
                  ("molvanta-demo-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

DemoErp::DemoErp() : folder_(newFolder()), config_(folder_ / "config.ini") {
    {
        std::ofstream ini(config_);
        ini << "[Server]\nDatabase=" << database << "\n\n[Database]\nEngine=embedded\nDataFolder=" << folder_.string()
            << "\n";
        if (!ini) throw std::runtime_error("Cannot write " + config_.string());
    }
    setConfigFile(config_);
    db::createEmbeddedDatabase(folder_, database, db::erpSchemaFolder(), true, {{"ROLE_PASSWORD", db::rolePassword()}});
}

DemoErp::~DemoErp() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

db::ResultSet DemoErp::query(const std::string& sql, const db::NamedParams& params) {
    return db::EmbeddedSession::openAsOwner(db::embeddedDatabaseFile(folder_, database))->query(sql, params);
}

long long DemoErp::execute(const std::string& sql, const db::NamedParams& params) {
    return db::EmbeddedSession::openAsOwner(db::embeddedDatabaseFile(folder_, database))->execute(sql, params);
}

void DemoErp::setProtheusUrl(const std::string& url) {
    execute(R"SQL(UPDATE vorteq_mat.integracao_api SET url = :URL WHERE UPPER(nome) = 'PROTHEUS')SQL",
            {{"URL", url}});
}

void DemoErp::useNicePlanet(const std::string& url, const std::filesystem::path& caFile) {
    execute(R"SQL(UPDATE vorteq_mat.integracao_api SET url = :URL WHERE nome = 'SMGEO')SQL", {{"URL", url}});
    writeIniValue(config_, "HTTP", "CAFile", caFile.string());
}

CallContext DemoErp::caller() {
    return {.database = database, .user = user, .password = [] { return std::string(password); }};
}

std::string DemoErp::basicAuthorization() {
    std::ostringstream text;
    Poco::Base64Encoder encoder(text);
    encoder << user << ":" << password;
    encoder.close();
    return "Basic " + text.str();
}

}  // namespace molvanta::sandbox
