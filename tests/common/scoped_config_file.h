#pragma once

#include <filesystem>
#include <string>

namespace molvanta::test {

// A config.ini of the test's own, at a path no other test or run shares,
// read by the process while the object lives; the file in force before is
// read again afterwards.
class ScopedConfigFile {
public:
    explicit ScopedConfigFile(const std::string& text = {});
    ~ScopedConfigFile();
    ScopedConfigFile(const ScopedConfigFile&) = delete;
    ScopedConfigFile& operator=(const ScopedConfigFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Replaces what the file holds.
    void write(const std::string& text) const;

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace molvanta::test
