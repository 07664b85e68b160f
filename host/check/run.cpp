/*
 * Drives the whole check and prints its results. It checks the settings first; unless only the
 * settings are wanted, it then checks the password, the database, the services read from it, and
 * the port. Finally it masks the password out of every result before printing. A step that cannot
 * run records a failure instead of being skipped, so a missing login or password always makes the
 * exit status 1.
 */
#include "host/check/check.h"

#include "common/text.h"

#include <iostream>

namespace molvanta::host::check {

namespace {

// Nothing the check prints may carry the password, whatever a driver put
// in its message.
void mask(Report& report, const std::string& password) {
    // With no password (settings only, no user, or a refused password) there is nothing to mask,
    // and find on an empty string would match at every position.
    if (password.empty()) return;
    Report masked;
    // Each result is copied, edited and re-added to a fresh Report through ok or fail, chosen from
    // the copy's flag, so order and status are kept.
    for (auto r : report.results()) {
        for (std::string* text : {&r.detail, &r.fix})  // subjects are the check's own words
            for (std::size_t at; (at = text->find(password)) != std::string::npos;)
                text->replace(at, password.size(), "********");
        if (r.ok) masked.ok(r.subject, r.detail);
        else masked.fail(r.subject, r.detail, r.fix);
    }
    report = masked;
}

}  // namespace

int run(const Options& options) {
    Report report;
    checkSettings(report);
    std::string password;
    if (options.settingsOnly) {
        // nothing more
    } else if (!options.user) {
        // Without a login, both the database and the services are recorded as failed, so a full
        // check never passes without --user.
        report.fail("database", "not checked: no login given",
                    "run with --user NAME, the login the ERP's jobs use");
        report.fail("services", "not checked: their addresses come from the database");
    } else {
        bool havePassword = false;
        try {
            password = options.passwordFile ? passwordFromFile(*options.passwordFile)
                                             : passwordFromTerminal("Password for " + *options.user + ": ");
            havePassword = true;
        } catch (const PasswordRefused& e) {
            report.fail("password", e.what());
        }
        if (havePassword) {
            const auto services = checkDatabase(report, *options.user, password);
            // Services are probed only when the database yielded at least one service row.
            if (services.empty()) report.fail("services", "not checked: no service row was read from the database");
            else checkServices(report, services);
        } else {
            report.fail("database", "not checked: no password");
        }
    }
    // The port is checked even when the login failed, since it needs no database.
    if (!options.settingsOnly) checkPort(report, options.port);
    mask(report, password);
    std::cout << (options.json ? jsonReport(report) : textReport(report)) << std::flush;
    // Exit status is 0 only when no result failed.
    return report.passed() ? 0 : 1;
}

}  // namespace molvanta::host::check
