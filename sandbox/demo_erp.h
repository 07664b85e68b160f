#pragma once

#include "common/call_context.h"
#include "db/driver.h"

#include <filesystem>
#include <string>

namespace molvanta::sandbox {

// A fresh embedded demo ERP (schema and sample rows) in a folder of its
// own, with a config.ini that names it; the process reads that config.ini
// while the object lives. For tests and benchmarks.
class DemoErp {
public:
    static constexpr const char* database = "DEMO";
    static constexpr const char* user = "MOLVANTA";
    static constexpr const char* password = "molvanta";

    DemoErp();
    ~DemoErp();
    DemoErp(const DemoErp&) = delete;
    DemoErp& operator=(const DemoErp&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& configFile() const { return config_; }

    // Statements as the database owner (no role, no login).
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
    std::filesystem::path folder_;
    std::filesystem::path config_;
};

}  // namespace molvanta::sandbox
