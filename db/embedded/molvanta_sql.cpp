// molvanta-sql: runs Oracle-dialect SQL against an embedded ERP database.
#include "db/driver_config.h"
#include "db/embedded/embedded_driver.h"
#include "db/session_conventions.h"
#include "db/embedded/sql_script.h"
#include "db/value_text.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace {

using namespace molvanta::db;

const char* const usage = R"(Usage: molvanta-sql [options] DATABASE [FILE]

Runs the Oracle-dialect SQL statements of FILE (or of standard input when
FILE is absent or "-"; not read at a terminal with --create) against the
embedded ERP database DATABASE and prints the rows of each query: a header
line of labels, then one line per row, columns separated by a tab, NULL
printed as (null). Statements end with ";"
at the end of a line, or with a line holding only "/" (needed for blocks).

Options:
  --data DIR         folder of the embedded databases
                     (default: [Database] DataFolder of config.ini, else data/ beside the executable)
  --schema DIR       folder of the ERP schema scripts (default: erp-schema/ beside the executable)
  --create           create DATABASE from the ERP schema first (fails if it exists)
  --sample           with --create: add the sample data (the demo database)
  --user NAME        log in as this database user (with --password);
                     without it the file is opened as its owner
  --password TEXT    the user's password
  --separator TEXT   column separator instead of a tab
  --help             show this text
Exit status: 0 when every statement ran, 1 on the first failure (its message on standard error), 2 on bad usage.
)";

// The defaults come from the configuration each time an Options is built, so parse only overrides
// what the command line names.
struct Options {
    std::filesystem::path data = embeddedDataFolder();
    std::filesystem::path schema = erpSchemaFolder();
    bool create = false, sample = false;
    std::optional<std::string> user, password;
    std::string separator = "\t";
    std::string database, file;
};

// Returns nullopt only for --help. Every usage error is thrown as invalid_argument, which main
// turns into exit status 2. Options may appear before, between or after the positional arguments.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as this option's value and advances i so the loop skips it. An
        // option in last place with no value throws.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help") return std::nullopt;
        else if (a == "--data") o.data = value();
        else if (a == "--schema") o.schema = value();
        else if (a == "--create") o.create = true;
        else if (a == "--sample") o.sample = true;
        else if (a == "--user") o.user = value();
        else if (a == "--password") o.password = value();
        else if (a == "--separator") o.separator = value();
        else if (a.starts_with("--")) throw std::invalid_argument("unknown option " + a);
        else positional.push_back(a);
    }
    if (positional.empty() || positional.size() > 2) throw std::invalid_argument("expected DATABASE [FILE]");
    if (o.sample && !o.create) throw std::invalid_argument("--sample needs --create");
    if (o.user.has_value() != o.password.has_value()) throw std::invalid_argument("--user and --password go together");
    o.database = positional[0];
    // A missing FILE becomes "-", which readInput and run treat as standard input.
    o.file = positional.size() == 2 ? positional[1] : "-";
    return o;
}

// Blobs print as 0x followed by two uppercase hex digits per byte, so bytes 0A and FF give 0x0AFF.
std::string hex(const std::string& bytes) {
    std::string out = "0x";
    char buf[3];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

// NULL prints as (null), so an empty text cell and a NULL look different in the output; dates use
// their canonical text and decimals their stored digits.
std::string cell(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>) return "(null)";
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, double>) return plainDecimal(x);
            else if constexpr (std::is_same_v<T, Decimal>) return x.digits;
            else if constexpr (std::is_same_v<T, DateTime>) return canonicalDateText(x);
            else return hex(x.bytes);
        },
        v);
}

// A result with no columns prints nothing. `first` is shared across calls, so a blank line
// separates consecutive result tables but none comes before the first.
void print(const ResultSet& result, const std::string& separator, bool& first) {
    if (result.columns.empty()) return;
    if (!first) std::cout << "\n";
    first = false;
    for (std::size_t i = 0; i < result.columns.size(); ++i)
        std::cout << (i ? separator : "") << result.columns[i].label;
    std::cout << "\n";
    for (const auto& row : result.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) std::cout << (i ? separator : "") << cell(row[i]);
        std::cout << "\n";
    }
}

// The whole input is read before any statement runs, so statements from standard input are split
// only after end of file.
std::string readInput(const std::string& file) {
    std::stringstream text;
    if (file == "-") {
        text << std::cin.rdbuf();
    } else {
        std::ifstream in(file);
        if (!in) throw std::runtime_error("cannot read " + file);
        text << in.rdbuf();
    }
    return text.str();
}

int run(const Options& o) {
    // The database is created before it is opened, so the session below opens the file just made.
    if (o.create)
        createEmbeddedDatabase(o.data, o.database, o.schema, o.sample, {{"ROLE_PASSWORD", rolePassword()}});
    const auto file = embeddedDatabaseFile(o.data, o.database);
    // With --user, the session logs in with that user's password; without it, the file is opened
    // as its owner.
    const auto session = o.user ? EmbeddedSession::openAs(file, *o.user, *o.password) : EmbeddedSession::openAsOwner(file);
    // "--create" alone at a terminal only creates: it does not wait for typed SQL.
    const bool nothingToRead = o.create && o.file == "-" && isatty(STDIN_FILENO);
    const auto statements = nothingToRead ? std::vector<std::string>{} : splitScript(readInput(o.file));
    bool first = true;
    // Statements run in script order and stop at the first failure; rows already printed stay on
    // standard output.
    for (std::size_t i = 0; i < statements.size(); ++i) {
        try {
            print(session->query(statements[i], {}), o.separator, first);
        } catch (const std::exception& e) {
            // Standard output is flushed first, so rows printed so far come out before the error
            // message when both streams go to one terminal.
            std::cout.flush();
            // The number counts statements after splitting, starting at 1, not input lines.
            std::cerr << "molvanta-sql: statement " << i + 1 << ": " << e.what() << "\n";
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Exit codes: 2 for a usage error (its message plus the usage text), 0 after --help, otherwise
// run's result, or 1 if creating, opening or reading throws.
int main(int argc, char** argv) {
    std::optional<Options> options;
    try {
        options = parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "molvanta-sql: " << e.what() << "\n" << usage;
        return 2;
    }
    if (!options) {
        std::cout << usage;
        return 0;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::cerr << "molvanta-sql: " << e.what() << "\n";
        return 1;
    }
}
