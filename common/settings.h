#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// How a time setting reads its text. Whatever the rules, a negative value,
// text that is not a number and a value too large to time give the default.
struct SecondsRules {
    // "1.5" is one and a half seconds; otherwise only whole seconds are read.
    bool fractions = false;
    // A plain "0" is a value of its own (none, the driver's own); otherwise
    // zero gives the default.
    bool zero = false;
    // Only a number alone is read; otherwise the number the text starts with
    // (as std::stol and std::stod read it: "30s" is 30, "+5" is 5).
    bool wholeText = false;
};

// The seconds `text` gives under `rules`; nothing where the default applies.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text, SecondsRules rules);

// One time setting of config.ini, read at every call like readSetting.
std::chrono::milliseconds readSeconds(const std::string& section, const std::string& key,
                                      std::chrono::milliseconds fallback, SecondsRules rules = {});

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
