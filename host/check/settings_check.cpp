/*
 * Validates config.ini against the known settings, checks the files and folders it names, and
 * tests whether the listener's port can be bound. checkSettings reads entries with iniEntries and
 * rejects keys outside a section, unknown sections and unknown keys, suggesting a near name where
 * one exists. It sends file-type values to checkFile and every other value to valueProblem.
 * checkPort binds a throwaway socket and, when the port is taken, asks /health on loopback whether
 * a running instance holds it.
 */
#include "host/check/check.h"

#include "common/address_list.h"
#include "common/known_settings.h"
#include "common/listen_addresses.h"
#include "common/settings.h"
#include "common/text.h"
#include "net/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>

namespace molvanta::host::check {

namespace {

// One key of config.ini, with the section it sits under and its line number, used in failure
// subjects.
struct Entry {
    std::string section, key, value;
    int line = 0;
};

// config.ini as the INI reader sees it: "[Section]", "key = value", lines
// starting with ';' or '#' are comments.
std::vector<Entry> iniEntries(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<Entry> entries;
    std::string line, section;
    // Numbers count every line read, comments and blank lines included, so they match an editor's
    // numbering starting at 1.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text[0] == '[') {
            // "[Server]" gives find(']') = 7 and substr(1, 6) = "Server"; a header without ']'
            // takes the rest of the line as the section name.
            section = trimmed(text.substr(1, text.find(']') == std::string::npos ? std::string::npos : text.find(']') - 1));
            continue;
        }
        // A line without '=' is kept as a key with an empty value, which checkSettings treats as
        // unset.
        const auto equals = text.find('=');
        entries.push_back({section, trimmed(text.substr(0, equals)),
                           equals == std::string::npos ? std::string() : trimmed(text.substr(equals + 1)), number});
    }
    return entries;
}

std::string name(const std::string& section, const std::string& key) { return "[" + section + "] " + key; }

// Accepts only text that is wholly a decimal integer: "12" gives 12, while "12s", " 12", "+12" and
// "" give nothing.
std::optional<long> wholeNumber(const std::string& text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The same words as the server's own refusal (pending_gauges, net/).
void checkFile(Report& report, const std::string& subject, const std::string& value, SettingKind kind) {
    // The steps run in order: existence, kind, access, then group and other bits for secret files,
    // then PEM content for File. The first failure is reported and ends the check.
    const auto file = besideExecutable(value);
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        report.fail(subject, file.string() + " does not exist (" + std::strerror(errno) + ")",
                    "correct the path or create the file");
        return;
    }
    const bool folder = kind == SettingKind::Folder;
    if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
        report.fail(subject, file.string() + (folder ? " is not a folder" : " is not a regular file"),
                    "correct the path");
        return;
    }
    // A folder needs read, write and search (execute) access by this user; a file needs only read.
    const int access = folder ? R_OK | W_OK | X_OK : R_OK;
    if (::access(file.c_str(), access) != 0) {
        report.fail(subject, file.string() + " cannot be " + (folder ? "read and written" : "read") +
                                 " by this user (" + std::strerror(errno) + ")",
                    "run the check as the service user; chown the " + std::string(folder ? "folder" : "file") +
                        " to it");
        return;
    }
    // Any group or other permission bit fails a secret file, so modes 640 and 604 are refused
    // while 600 and 400 pass.
    if (kind == SettingKind::SecretFile && (status.st_mode & (S_IRWXG | S_IRWXO))) {
        report.fail(subject, file.string() + " may be read by others", "chmod 600 it");
        return;
    }
    // Only kind File is read, in full, for a PEM header; SecretFile and Folder contents are not
    // opened.
    if (kind == SettingKind::File) {
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
            report.fail(subject, file.string() + " holds no PEM certificate", "put the CA certificates in PEM form");
            return;
        }
    }
    report.ok(subject, file.string());
}

// The problem with a value, empty when it is usable.
std::string valueProblem(const KnownSetting& s, const std::string& value) {
    // Kinds not handled here are accepted as they stand.
    switch (s.kind) {
        case SettingKind::Whole: {
            const auto number = wholeNumber(value);
            if (!number) return "'" + value + "' is not a whole number";
            // Both bounds are inclusive: with min 1 and max 65535, 0 and 65536 are refused and 1
            // passes.
            if (*number < s.min) return "'" + value + "' is below " + std::to_string(s.min);
            if (*number > s.max) return "'" + value + "' is above " + std::to_string(s.max);
            return {};
        }
        case SettingKind::Seconds:
            // The listener's own reading, held to a number alone.
            if (parseSeconds(value, {.fractions = true, .wholeText = true})) return {};
            return "'" + value + "' is not a number of seconds above 0";
        case SettingKind::Choice: {
            const std::string choices = s.choices;
            // With "odbc|embedded": from 0 finds bar 4 and compares "odbc", then from 5 finds no
            // bar and compares "embedded" up to size 13, then from 14 ends. Comparison is ASCII
            // case-insensitive, so "EMBEDDED" matches.
            for (std::size_t from = 0; from <= choices.size();) {
                const auto bar = std::min(choices.find('|', from), choices.size());
                if (toLowerAscii(choices.substr(from, bar - from)) == toLowerAscii(value)) return {};
                from = bar + 1;
            }
            std::string listed = choices;
            std::replace(listed.begin(), listed.end(), '|', ',');
            return "'" + value + "' is not one of " + listed;
        }
        case SettingKind::Addresses: {
            const AddressList list(value);
            if (list.rejected().empty()) return {};
            // Only the first rejected entry is named.
            return "'" + list.rejected().front() + "' is not an address or network";
        }
        case SettingKind::Listen:
            try {
                parseListenAddresses(value);
                return {};
            } catch (const std::invalid_argument& error) {
                // The listener's parser explains its own refusal, and its message becomes the
                // problem text.
                return error.what();
            }
        default: return {};
    }
}

}  // namespace

// Binds a throwaway IPv4 socket on the port to see whether the listener could take it.
void checkPort(Report& report, const std::string& portText) {
    const std::string subject = "port " + portText;
    const int port = std::stoi(portText);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    if (bound) {
        report.ok(subject, "free for the listener");
        return;
    }
    // Errors other than EADDRINUSE, such as EACCES for a privileged port, fail at once with no
    // instance to ask.
    if (error != EADDRINUSE) {
        report.fail(subject, std::string("cannot be bound: ") + std::strerror(error),
                    error == EACCES ? "use a port above 1023, or give the service the right to bind it" : "");
        return;
    }
    try {
        // A busy port is probed on loopback. A 200 from /health is taken as a running instance,
        // and the port counts as ok.
        net::HttpClient client(net::HttpTimeouts{std::chrono::seconds(2), std::chrono::seconds(5)}, net::HttpTrust{});
        const auto answer = client.request("GET", "http://127.0.0.1:" + portText + "/health");
        if (answer.status == 200) {
            report.ok(subject, "in use by a running instance (it answers /health)");
            return;
        }
        report.fail(subject, "in use; /health answers " + std::to_string(answer.status),
                    "stop whatever holds the port, or choose another with --port");
    } catch (const net::TransportError& e) {
        report.fail(subject, std::string("in use by another program (/health: ") + e.what() + ")",
                    "stop whatever holds the port, or choose another with --port");
    }
}

// problems counts each failing entry, including repeated keys under an unknown section. checkFile
// results are reported on their own and do not add to problems.
void checkSettings(Report& report) {
    const auto file = configFile();
    if (!std::filesystem::is_regular_file(file)) {
        report.fail("config.ini", file.string() + " does not exist", "create it, or name it with --config FILE");
        return;
    }
    if (::access(file.c_str(), R_OK) != 0) {
        report.fail("config.ini", file.string() + " cannot be read by this user", "run the check as the service user");
        return;
    }
    const auto entries = iniEntries(file);
    std::size_t problems = 0;
    std::set<std::string> unknownSections;
    std::set<std::pair<std::string, std::string>> files;
    for (const auto& e : entries) {
        const auto where = " (line " + std::to_string(e.line) + ")";
        if (e.section.empty()) {
            ++problems;
            report.fail(e.key + where, "outside any [Section]", "move it under its section");
            continue;
        }
        if (!knownSection(e.section)) {
            ++problems;
            // Each unknown section is reported once, compared case-insensitively; later keys under
            // it count as problems but add no line.
            if (!unknownSections.insert(toLowerAscii(e.section)).second) continue;
            const auto near = closestKnownSection(e.section);
            // When a near name is suggested, the fix is left empty because the suggestion is the
            // remedy.
            report.fail("[" + e.section + "]", "unknown section" + (near.empty() ? "" : "; did you mean [" + near + "]?"),
                        near.empty() ? "remove it" : "");
            continue;
        }
        const KnownSetting* known = findKnownSetting(e.section, e.key);
        if (!known) {
            ++problems;
            const auto near = closestKnownSetting(e.section, e.key);
            report.fail(name(e.section, e.key), "unknown" + (near.empty() ? "" : "; did you mean " + near + "?"),
                        near.empty() ? "remove it: the server does not read it" : "");
            continue;
        }
        // An empty value is unset, so the server's default applies and it is not validated.
        if (e.value.empty()) continue;  // unset: the default applies
        const bool isFile = known->kind == SettingKind::File || known->kind == SettingKind::SecretFile ||
                            known->kind == SettingKind::Folder;
        if (isFile) {
            // Remembered so the DataFolder default below is not checked a second time.
            files.insert({known->section, known->key});
            checkFile(report, name(known->section, known->key), e.value, known->kind);
            continue;
        }
        if (const auto problem = valueProblem(*known, e.value); !problem.empty()) {
            ++problems;
            report.fail(name(known->section, known->key), problem, "correct the value");
        }
    }
    // The embedded engine's folder matters even where its default is used.
    if (toLowerAscii(readSetting("Database", "Engine", "odbc")) == "embedded" &&
        !files.contains({"Database", "DataFolder"}))
        checkFile(report, "[Database] DataFolder", "data", SettingKind::Folder);
    // The ok line quotes entries.size(), which counts every key read.
    if (problems == 0)
        report.ok("config.ini", file.string() + ": " + std::to_string(entries.size()) +
                                    " keys, every one known and its value well-formed");
}

}  // namespace molvanta::host::check
