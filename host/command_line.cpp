/*
 * Parses the server's arguments into a CommandLine, rejecting unknown options and combinations
 * that do not fit. It also builds the help text for the build with or without the control window.
 * Options with values accept both "--name value" and "--name=value" through isOption and
 * optionValue, which share the loop index so a value is never read again as an option. The
 * combination checks run after the loop, once every argument is seen, so option order does not
 * matter.
 */
#include "host/command_line.h"

#include "host/server_control.h"

#include <cstdlib>

namespace molvanta::host {

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so "DISPLAY=" does not claim a display.
    return value && *value;
}

// "--name value" or "--name=value"; advances i past the value.
std::string optionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name) {
    const std::string& arg = args[i];
    // Called only after isOption matched, so a longer argument has '=' right after the name:
    // "--port=9000" gives "9000" and "--port=" gives "".
    if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
    // The separate form needs a following argument, so a trailing "--port" throws.
    if (i + 1 >= args.size()) throw UsageError("Option " + name + " needs a value.");
    // Advances i so the caller's loop skips the value: for args {"--port", "9000"}, i goes from 0
    // to 1.
    return args[++i];
}

// portFromText only validates; the text is kept as given, and any error it throws is rewritten as
// a UsageError naming --port.
std::string checkedPort(const std::string& text) {
    try {
        portFromText(text);
    } catch (const std::exception& e) {
        throw UsageError(std::string("Option --port: ") + e.what());
    }
    return text;
}

bool isOption(const std::string& arg, const std::string& name) {
    // Matches the bare name or the name followed by '=', so "--portal" is not taken for "--port".
    return arg == name || arg.rfind(name + "=", 0) == 0;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else if (arg == "--headless") {
            result.headless = true;
        } else if (isOption(arg, "--port")) {
            // An empty "--port=" value goes to checkedPort, which decides its validity.
            result.port = checkedPort(optionValue(args, i, "--port"));
        } else if (isOption(arg, "--config")) {
            const std::string file = optionValue(args, i, "--config");
            if (file.empty()) throw UsageError("Option --config needs a file name.");
            result.config = file;
        } else if (arg == "--check") {
            result.check = true;
        } else if (arg == "--json") {
            result.json = true;
        } else if (arg == "--settings-only") {
            result.settingsOnly = true;
        } else if (isOption(arg, "--user")) {
            const std::string user = optionValue(args, i, "--user");
            if (user.empty()) throw UsageError("Option --user needs a name.");
            result.user = user;
        } else if (isOption(arg, "--password-file")) {
            const std::string file = optionValue(args, i, "--password-file");
            if (file.empty()) throw UsageError("Option --password-file needs a file name.");
            result.passwordFile = file;
        } else if (isOption(arg, "--password") || isOption(arg, "-p")) {
            // A password on the command line is seen by every user of the
            // machine (ps, /proc) and kept in shell histories.
            throw UsageError("The password is never taken from the command line: use --password-file FILE "
                             "(mode 600) or type it when asked.");
        } else {
            throw UsageError("Unknown option: " + arg);
        }
    }
    // Check-only options without --check are refused, e.g. "--json" alone.
    if (!result.check && (result.user || result.passwordFile || result.json || result.settingsOnly))
        throw UsageError("Options --user, --password-file, --json and --settings-only belong to --check.");
    // --settings-only checks no login, so a login given with it is refused.
    if (result.settingsOnly && (result.user || result.passwordFile))
        throw UsageError("Option --settings-only checks no login: leave out --user and --password-file.");
    // --check and --headless together are refused, whatever their order.
    if (result.check && result.headless) throw UsageError("Option --headless does not go with --check.");
    return result;
}

namespace {

const char* const usage = R"(Usage: molvanta-server [--headless] [--port N] [--config FILE]
       molvanta-server --check [--config FILE] [--port N] [--user NAME]
                       [--password-file FILE] [--json] [--settings-only]

)";

const char* const windowIntro = R"(Runs the Molvanta integration server. With a display it opens the server
control window; the listener starts when the operator clicks Start.

Options:
  --headless     No window: start the HTTP listener at once and run until
                 SIGINT or SIGTERM. Chosen by itself when no display is
                 available (neither DISPLAY nor WAYLAND_DISPLAY is set and
                 QT_QPA_PLATFORM does not name a platform).
  --port N       TCP port of the listener, 1..65535 (default 8080). In the
                 window it is the initial text of the Port field.
)";

const char* const headlessIntro = R"(Runs the Molvanta integration server as a service: the HTTP listener starts
at once and runs until SIGINT or SIGTERM. This build has no control window.

Options:
  --headless     Accepted for service files written for either build.
  --port N       TCP port of the listener, 1..65535 (default 8080).
)";

const char* const commonOptions = R"(  --config FILE  The config.ini that authentication reads the database name
                 from (section [Server], key Database), instead of the one
                 beside the executable.
  --help         Show this text and exit.

Before go-live:
  --check        Check config.ini, the database login (the role, the lock,
                 every statement the server sends, the service rows) and the
                 outside services, print one line per check and exit: 0 when
                 everything passes, 1 when something fails.
  --user NAME    Database login of the check (e.g. the ERP jobs' login);
                 without it the database and the services are not
                 checked, and the check fails.
  --password-file FILE
                 Its password, first line; the file must not be readable by
                 group or others. Without it the password is asked on the
                 terminal, without echo. Never given on the command line.
  --json         The same results as one JSON document.
  --settings-only
                 Check config.ini alone: no login, no services, no port
                 (the service's start runs it).

SIGINT and SIGTERM end all REST sessions, stop accepting, answer the calls
in progress and those already sent, close idle connections and exit with
status 0. SIGHUP reads config.ini again and does not stop the server.
)";

}  // namespace

// The usage lines come first, then the window or headless introduction, then the options both
// builds share.
std::string usageText(bool withWindow) {
    return std::string(usage) + (withWindow ? windowIntro : headlessIntro) + commonOptions;
}

// Any one of the three variables being non-empty counts as a display, so QT_QPA_PLATFORM=offscreen
// counts too.
bool displayAvailable() {
    return envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("QT_QPA_PLATFORM");
}

}  // namespace molvanta::host
