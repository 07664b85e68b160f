#pragma once

#include <span>
#include <string>

namespace molvanta {

// What a setting's value must be.
enum class SettingKind {
    Text,         // anything
    Whole,        // an integer within [min, max]
    Seconds,      // a decimal number of seconds above zero
    Choice,       // one of `choices` ("a|b|c"), letter case ignored
    Addresses,    // addresses and networks, as MetricsClients
    Listen,       // addresses, each with an optional port
    File,         // a file the service user can read
    SecretFile,   // the same, readable by its owner only
    Folder,       // a folder the service user can read and write
};

// A key of config.ini that the server reads. The settings reference of the
// operating guide lists the same keys.
struct KnownSetting {
    const char* section;
    const char* key;
    SettingKind kind;
    long min = 0;
    long max = 0;
    const char* choices = "";
};

std::span<const KnownSetting> knownSettings();

// Nullptr when the server reads no such key (sections and keys are compared
// as the INI reader compares them, ignoring letter case).
const KnownSetting* findKnownSetting(const std::string& section, const std::string& key);

// The known "[Section] Key" nearest to a misspelt one (edit distance over
// "Section Key"); empty when nothing is near enough to be a likely typo.
std::string closestKnownSetting(const std::string& section, const std::string& key);
bool knownSection(const std::string& section);
std::string closestKnownSection(const std::string& section);

// Levenshtein distance, ignoring letter case.
std::size_t editDistance(const std::string& a, const std::string& b);

}  // namespace molvanta
