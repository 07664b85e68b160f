#pragma once

#include "common/call_context.h"
#include "db/driver.h"
#include "db/embedded/embedded_driver.h"

#include <filesystem>
#include <memory>
#include <string>

namespace molvanta::sandbox {

// A fresh embedded demo ERP (schema and, unless asked otherwise, sample
// rows) in a folder of its own, with a config.ini that names it; the
// process reads that config.ini while the object lives, and the one in
// force before afterwards. For tests and benchmarks.
class DemoErp {
public:
    static constexpr const char* database = "DEMO";
    static constexpr const char* user = "MOLVANTA";
    static constexpr const char* password = "molvanta";

    enum class Rows { Sample, None };

    explicit DemoErp(Rows rows = Rows::Sample);
    ~DemoErp();
    DemoErp(const DemoErp&) = delete;
    DemoErp& operator=(const DemoErp&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& configFile() const { return config_; }
    std::filesystem::path databaseFile() const;
    // The password of the ERP's role, as the database was made with it.
    const std::string& rolePassword() const { return rolePassword_; }

    // Sessions straight on the engine: as the database owner (no role, no
    // login) and as the demo user.
    std::unique_ptr<db::EmbeddedSession> owner() const;
    std::unique_ptr<db::EmbeddedSession> login() const;

    // Statements as the database owner.
    db::ResultSet query(const std::string& sql, const db::NamedParams& params = {});
    long long execute(const std::string& sql, const db::NamedParams& params = {});

    // The demo user's login as a signed-in caller's calls carry it.
    static CallContext caller();

    // The Authorization header that logs in as the demo user.
    static std::string basicAuthorization();

    // Points the "PROTHEUS" service row at an address (NULL when empty).
    void setProtheusUrl(const std::string& url);
    // Points the "SMGEO" service row at an address and trusts the CA that
    // signed its certificate ([HTTP] CAFile of the config.ini).
    void useNicePlanet(const std::string& url, const std::filesystem::path& caFile);

private:
    std::filesystem::path previousConfig_;
    std::filesystem::path folder_;
    std::filesystem::path config_;
    std::string rolePassword_;
};

}  // namespace molvanta::sandbox
