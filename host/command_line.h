#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace molvanta::host {

// Options of molvanta-server; the server itself needs none, they serve
// service managers and tests.
struct CommandLine {
    bool help = false;
    bool headless = false;
    std::optional<std::string> port;  // already checked to be 1..65535
    std::optional<std::filesystem::path> config;
    // --check: prove the settings, the database login and the outside
    // services, then exit.
    bool check = false;
    std::optional<std::string> user;                   // database login of the check
    std::optional<std::filesystem::path> passwordFile;  // else asked on the terminal
    bool json = false;
    bool settingsOnly = false;  // config.ini alone, as the service's start checks it
};

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws UsageError for an unknown option, a missing value, a bad port, an
// option of the check without --check, or a password on the command line.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text printed by --help and, after a usage error, on stderr, for the
// build with the control window or the one without.
std::string usageText(bool withWindow);

// False when neither DISPLAY nor WAYLAND_DISPLAY names a display and no Qt
// platform was chosen explicitly (for example QT_QPA_PLATFORM=offscreen).
bool displayAvailable();

}  // namespace molvanta::host
