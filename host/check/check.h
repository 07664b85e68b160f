#pragma once

// molvanta-server --check: proves config.ini, the database login and the
// outside services before the first call does.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace molvanta::host::check {

struct CheckResult {
    std::string subject;  // what was checked: "[Server] MaxSessions", "statement qAbate (...)"
    bool ok = false;
    std::string detail;  // what was found; for a failure, the reason (the database's own message)
    std::string fix;     // for a failure, what to do about it
};

class Report {
public:
    void ok(std::string subject, std::string detail = {});
    void fail(std::string subject, std::string detail, std::string fix = {});
    const std::vector<CheckResult>& results() const { return results_; }
    bool passed() const;

private:
    std::vector<CheckResult> results_;
};

// One line per check: "ok   subject: detail" or "FAIL subject: detail; fix".
std::string textReport(const Report& report);
// {"passed": bool, "checks": [{"subject", "ok", "detail", "fix"}, ...]}
std::string jsonReport(const Report& report);

// Every key of config.ini known and its value usable; the file settings
// present with the modes the server wants.
void checkSettings(Report& report);
// The listener's port free or held by an instance that answers /health.
void checkPort(Report& report, const std::string& port);

// An outside service as its row in the database names it.
struct ServiceRow {
    std::string name;  // PROTHEUS, SMGEO
    std::string url;
};

// In the server's own order: logon, role, DBMS_LOCK, every catalogued
// statement parsed (not run), then the service and resource rows. Returns
// the service rows found, for checkServices.
std::vector<ServiceRow> checkDatabase(Report& report, const std::string& user, const std::string& password);

// Resolve, connect, TLS (verified against the configured trust) and one
// request without credentials, for each service row.
void checkServices(Report& report, const std::vector<ServiceRow>& services);

// The password could not be had in a safe way; the text says why.
struct PasswordRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The first line of a file that neither group nor others may read.
std::string passwordFromFile(const std::filesystem::path& file);
// Asked on the controlling terminal with echo off.
std::string passwordFromTerminal(const std::string& prompt);

struct Options {
    std::string port;
    std::optional<std::string> user;
    std::optional<std::filesystem::path> passwordFile;
    bool json = false;
    // config.ini alone: no port, no login, no services (the service's
    // start runs it, while its socket already holds the port).
    bool settingsOnly = false;
};

// Runs every check and prints the report; the exit status: 0 all passed,
// 1 something failed (2, a usage error, is the command line's).
int run(const Options& options);

}  // namespace molvanta::host::check
