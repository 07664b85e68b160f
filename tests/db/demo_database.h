#pragma once

#include "db/embedded/embedded_driver.h"

#include <filesystem>
#include <memory>
#include <string>

namespace molvanta::db::test {

// A fresh demo database (ERP schema and sample data) in a folder of its own,
// removed with the object.
class DemoDatabase {
public:
    explicit DemoDatabase(bool withSample = true);
    ~DemoDatabase();
    DemoDatabase(const DemoDatabase&) = delete;
    DemoDatabase& operator=(const DemoDatabase&) = delete;

    static constexpr const char* name = "DEMO";
    static constexpr const char* user = "MOLVANTA";
    static constexpr const char* password = "molvanta";
    static constexpr const char* rolePassword = "RoleSecret123";

    const std::filesystem::path& folder() const { return folder_; }
    std::unique_ptr<EmbeddedSession> owner() const;
    std::unique_ptr<EmbeddedSession> login() const;

private:
    std::filesystem::path folder_;
};

// Rows as "a|b;c|d", NULL as "~".
std::string rowsText(const ResultSet& result);

}  // namespace molvanta::db::test
