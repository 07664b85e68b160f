#pragma once

#include <filesystem>
#include <string>

namespace molvanta {

// The folder that holds the running executable.
std::filesystem::path executableDir();

// A path from a setting: relative ones are taken from the executable's folder.
std::filesystem::path besideExecutable(const std::filesystem::path& path);

// The config.ini that sessions and settings are read from: beside the
// executable unless the command line named another one.
std::filesystem::path configFile();
void setConfigFile(const std::filesystem::path& file);

// Reads one key of config.ini at every call, so an edit reaches the next
// reader without a restart (or the next call, under a snapshot). A missing
// file or key gives the fallback.
std::string readSetting(const std::string& section, const std::string& key,
                        const std::string& fallback = {});

// A positive whole number; a missing, zero, negative or non-numeric value
// gives the fallback.
long readPositiveSetting(const std::string& section, const std::string& key, long fallback);

// While one lives on a thread, the settings that thread reads come from one
// look at config.ini: a call reads a dozen of them, and sees them all from
// one version of the file. Nested snapshots share the outermost one.
class SettingsSnapshot {
public:
    SettingsSnapshot();
    ~SettingsSnapshot();
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;
};

// Same, from a given INI file.
std::string readIniValue(const std::filesystem::path& file, const std::string& section,
                         const std::string& key, const std::string& fallback = {});

// Writes one key, creating the file and section when missing and keeping the
// rest of the file as it was.
void writeIniValue(const std::filesystem::path& file, const std::string& section,
                   const std::string& key, const std::string& value);

}  // namespace molvanta
