/*
 * Checks that parseCommandLine turns an argument list into a CommandLine that sets only the fields
 * for options it was given, accepts both "--name value" and "--name=value", and throws UsageError
 * with an exact message for anything it cannot use. It also checks that displayAvailable looks at
 * three environment variables and counts only a non-empty one.
 */
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using molvanta::host::CommandLine;
using molvanta::host::parseCommandLine;
using molvanta::host::UsageError;

TEST(CommandLineTest, ReadsEveryOptionInBothForms) {
    const CommandLine spaced = parseCommandLine({"--headless", "--port", "9090", "--config", "/etc/m/config.ini"});
    EXPECT_TRUE(spaced.headless);
    EXPECT_FALSE(spaced.help);
    EXPECT_EQ(spaced.port, "9090");
    EXPECT_EQ(spaced.config, "/etc/m/config.ini");

    // The joined "--name=value" form must give the same fields as the spaced form, and headless
    // stays false when it is not named.
    const CommandLine joined = parseCommandLine({"--port=1", "--config=c.ini"});
    EXPECT_FALSE(joined.headless);
    EXPECT_EQ(joined.port, "1");
    EXPECT_EQ(joined.config, "c.ini");

    const CommandLine none = parseCommandLine({});
    // port and config convert to false when their options are absent, so an absent option can be
    // told apart from a given one.
    EXPECT_FALSE(none.headless || none.help || none.port || none.config);
    EXPECT_TRUE(parseCommandLine({"--help"}).help);

    // --user, --password-file and --json are accepted only together with --check, as the refusal
    // cases below require.
    const CommandLine check =
        parseCommandLine({"--check", "--user", "JOBS", "--password-file=/etc/m/jobs.password", "--json"});
    EXPECT_TRUE(check.check && check.json);
    EXPECT_EQ(check.user, "JOBS");
    EXPECT_EQ(check.passwordFile, "/etc/m/jobs.password");
}

TEST(CommandLineTest, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Options must match exactly, so "--headlessly" is refused rather than read as --headless, and
    // a bare value such as "8080" counts as an unknown option. A port must be a whole number from
    // 1 to 65535. "--config" with nothing after it and "--config=" fail with different messages. A
    // password is refused in both forms, so it never reaches the process arguments.
    const Case cases[] = {
        {{"--verbose"}, "Unknown option: --verbose"},
        {{"8080"}, "Unknown option: 8080"},
        {{"--headlessly"}, "Unknown option: --headlessly"},
        {{"--port"}, "Option --port needs a value."},
        {{"--port", "80a"}, "Option --port: '80a' is not a valid integer value"},
        {{"--port=70000"}, "Option --port: Port 70000 is out of range: use a port from 1 to 65535."},
        {{"--config"}, "Option --config needs a value."},
        {{"--config="}, "Option --config needs a file name."},
        {{"--user", "JOBS"}, "Options --user, --password-file, --json and --settings-only belong to --check."},
        {{"--json"}, "Options --user, --password-file, --json and --settings-only belong to --check."},
        {{"--settings-only"}, "Options --user, --password-file, --json and --settings-only belong to --check."},
        {{"--check", "--settings-only", "--user", "JOBS"},
         "Option --settings-only checks no login: leave out --user and --password-file."},
        {{"--check", "--headless"}, "Option --headless does not go with --check."},
        {{"--check", "--user="}, "Option --user needs a name."},
        {{"--check", "--password", "secret"},
         "The password is never taken from the command line: use --password-file FILE (mode 600) or type it when asked."},
        {{"--check", "--password=secret"},
         "The password is never taken from the command line: use --password-file FILE (mode 600) or type it when asked."},
    };
    // A case passes only if it throws UsageError with exactly its message. A normal return is a
    // failure, and any other exception type escapes the catch and fails the test. The four --check
    // cases share the label "--check" and are told apart by their messages.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        try {
            parseCommandLine(c.args);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(CommandLineTest, DisplayIsAvailableThroughAnyOfItsVariables) {
    // The environment is shared by the whole process, so all three variables are cleared first to
    // keep the caller's display settings out of the test.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
    EXPECT_FALSE(molvanta::host::displayAvailable());
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        SCOPED_TRACE(name);
        ::setenv(name, "x", 1);
        EXPECT_TRUE(molvanta::host::displayAvailable());
        ::setenv(name, "", 1);
        EXPECT_FALSE(molvanta::host::displayAvailable()) << "an empty value names nothing";
        ::unsetenv(name);
    }
}

}  // namespace
