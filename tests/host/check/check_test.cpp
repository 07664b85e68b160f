// molvanta-server --check against stand-ins: the embedded demo ERP, the
// Protheus and NicePlanet simulators, config.ini files of the test's own.
#include "host/check/check.h"

#include "common/settings.h"
#include "host/statement_catalogue.h"
#include "niceplanet/integration_log_module.h"
#include "sandbox/demo_erp.h"
#include "sandbox/niceplanet_simulator.h"
#include "sandbox/protheus_simulator.h"
#include "tests/common/scoped_config_file.h"
#include "tests/host/server_process.h"
#include "tests/host/test_sockets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>

namespace molvanta::host::check {
namespace {

using sandbox::DemoErp;
using testing::HasSubstr;
using testing::Not;

// Failed subjects with their detail.
std::map<std::string, std::string> failures(const Report& report) {
    // Keyed by subject, so passed results are left out and a subject that fails twice keeps only
    // its last detail.
    std::map<std::string, std::string> found;
    for (const auto& r : report.results())
        if (!r.ok) found[r.subject] = r.detail;
    return found;
}

// Builds the subject the report uses for a statement. A statement named X with call Y gives
// "statement X (Y)".
std::string subjectOf(const db::Statement& s) { return std::string("statement ") + s.name + " (" + s.call + ")"; }

// The catalogued statements whose text matches, as the test reads them.
std::set<std::string> statementsMatching(const std::regex& pattern) {
    // regex_search matches anywhere in the text. The result uses the same subject strings as
    // failedStatements, so the two sets can be compared directly.
    std::set<std::string> found;
    for (const db::Statement* s : host::statementCatalogue())
        if (std::regex_search(s->text, pattern)) found.insert(subjectOf(*s));
    return found;
}

std::set<std::string> failedStatements(const Report& report) {
    // Keeps only statement subjects and drops logon, table, role and row failures, so tests can
    // compare the exact set of failing statements.
    std::set<std::string> found;
    for (const auto& [subject, detail] : failures(report))
        if (subject.starts_with("statement ")) found.insert(subject);
    return found;
}

// The ofstream temporary is closed before chmod runs. The mode matters because the check refuses
// password files that group or others can read.
std::filesystem::path writeSecret(const std::filesystem::path& file, const std::string& text, mode_t mode) {
    std::ofstream(file) << text << "\n";
    ::chmod(file.c_str(), mode);
    return file;
}

// The demo ERP with both services answering, as the sandbox runs it.
struct Sandbox {
    DemoErp erp;
    sandbox::ProtheusSimulator protheus;
    // Members are built in declaration order. tls needs erp.folder(), and niceplanet needs tls, so
    // this order must stay as it is.
    sandbox::TlsFiles tls = sandbox::generateTestCertificates(erp.folder() / "tls");
    sandbox::NicePlanetSimulator niceplanet{tls};

    // Points the demo ERP's configuration at both simulators, and at the test CA for NicePlanet,
    // so the service checks reach them.
    Sandbox() {
        erp.setProtheusUrl(protheus.baseUrl());
        erp.useNicePlanet(niceplanet.baseUrl(), tls.caCertificate);
    }
};

TEST(Check, TheSandboxPassesEveryCheckAndNoCredentialLeaves) {
    Sandbox sandbox;
    // The ERP jobs' own login, as a plant runs the check.
    const std::string secret = "Jobs-Pw-7731";
    // A separate JOBS login with the VORTEQ_USER role. Its password file has mode 0600, the only
    // kind the check accepts.
    sandbox.erp.execute("CREATE USER JOBS IDENTIFIED BY \"" + secret + "\"");
    sandbox.erp.execute("GRANT VORTEQ_USER TO JOBS");
    const auto passwordFile = writeSecret(sandbox.erp.folder() / "jobs.password", secret, 0600);
    // A port that was free when chosen, so the port check passes in both runs.
    const std::string port = std::to_string(test::freePort());
    // The full check runs twice, once for text output and once for JSON.
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "json" : "text");
        std::vector<std::string> args{"--check",   "--config",      sandbox.erp.configFile().string(),
                                      "--port",    port,            "--user",
                                      "JOBS",      "--password-file", passwordFile.string()};
        if (json) args.push_back("--json");
        test::ServerProcess check(args);
        const std::string out = check.stdoutText();
        EXPECT_EQ(check.exitCode(), 0) << out << check.stderrText();
        EXPECT_THAT(out, Not(HasSubstr(secret)));
        if (json) {
            const auto document = nlohmann::json::parse(out);
            EXPECT_TRUE(document.at("passed").get<bool>());
            std::set<std::string> subjects;
            for (const auto& c : document.at("checks")) subjects.insert(c.at("subject").get<std::string>());
            // Every statement but the role's (its own check) is proved one by one.
            for (const db::Statement* s : host::statementCatalogue())
                if (!s->secretFollows) {
                    EXPECT_TRUE(subjects.contains(subjectOf(*s))) << s->name;
                }
            for (const char* expected : {"role VORTEQ_USER", "DBMS_LOCK request and release", "service row PROTHEUS",
                                         "service row SMGEO", "resource row Desossa", "resource row gta_nova"})
                EXPECT_TRUE(subjects.contains(expected)) << expected;
        } else {
            EXPECT_THAT(out, Not(testing::ContainsRegex("(^|\n)FAIL")));  // a line's status, not a word in it
            // The logon line reports how long it took, in milliseconds.
            EXPECT_THAT(out, testing::ContainsRegex("ok   database logon JOBS@DEMO: [0-9]+ ms"));
            // Reaching SMGEO over verified TLS counts as ok even though the service answered 401.
            EXPECT_THAT(out, HasSubstr("ok   service SMGEO " + sandbox.niceplanet.baseUrl() +
                                       ": resolved, connected, TLS verified, answered 401"));
        }
    }
    // One plain GET each, without a credential, token or body.
    const auto protheusRequests = sandbox.protheus.requests();
    // Two runs with exactly one GET per service each gives two requests per simulator. Any extra
    // or authenticated request fails here.
    ASSERT_EQ(protheusRequests.size(), 2u);
    for (const auto& r : protheusRequests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("Authorization"), "");
        EXPECT_EQ(r.body, "");
    }
    const auto niceplanetRequests = sandbox.niceplanet.requests();
    ASSERT_EQ(niceplanetRequests.size(), 2u);
    for (const auto& r : niceplanetRequests) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.header("X-Token"), "");
        EXPECT_EQ(r.header("Authorization"), "");
    }
}

// A password given with --password is refused with exit code 2 and is never echoed. A file
// readable by group (0640) or others (0604) gives exit code 1: the password is not used and the
// database is not checked.
TEST(Check, ThePasswordComesOnlyFromAFileOthersCannotRead) {
    DemoErp erp;
    const std::string secret = "Zq81-never-shown";
    erp.execute("CREATE USER JOBS IDENTIFIED BY \"" + secret + "\"");
    erp.execute("GRANT VORTEQ_USER TO JOBS");
    const std::vector<std::string> base{"--check", "--config", erp.configFile().string(), "--user", "JOBS"};
    {
        auto args = base;
        args.insert(args.end(), {"--password", secret});
        test::ServerProcess check(args);
        const std::string err = check.stderrText();
        EXPECT_EQ(check.exitCode(), 2);
        EXPECT_THAT(err, HasSubstr("never taken from the command line"));
        EXPECT_THAT(err + check.stdoutText(), Not(HasSubstr(secret)));
    }
    for (const mode_t mode : {0640, 0604}) {
        SCOPED_TRACE(mode);
        const auto file = writeSecret(erp.folder() / "shared.password", secret, mode);
        auto args = base;
        args.insert(args.end(), {"--password-file", file.string()});
        test::ServerProcess check(args);
        const std::string out = check.stdoutText();
        EXPECT_EQ(check.exitCode(), 1);
        EXPECT_THAT(out, HasSubstr("FAIL password: Password file " + file.string() +
                                   " may be read by group or others: chmod 600 it (not used)"));
        EXPECT_THAT(out, HasSubstr("FAIL database: not checked: no password"));
        EXPECT_THAT(out, Not(HasSubstr(secret)));
    }
}

// Everything the terminal shows, up to the end or until `wanted` appears.
std::string readTerminal(int fd, const std::string& wanted, std::chrono::seconds limit) {
    // Stops when wanted appears, when the deadline passes, when poll times out or fails, or when
    // read returns 0 or an error, as it does once the child closes the terminal. An empty wanted
    // therefore reads until the terminal closes or time runs out.
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (wanted.empty() || seen.find(wanted) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return seen;
}

TEST(Check, WithoutAPasswordFileThePasswordIsAskedOnTheTerminalWithoutEcho) {
    DemoErp erp;
    const std::string secret = "Typed-Pw-5519";
    erp.execute("CREATE USER JOBS IDENTIFIED BY \"" + secret + "\"");
    erp.execute("GRANT VORTEQ_USER TO JOBS");
    const std::string config = erp.configFile().string(), port = std::to_string(test::freePort());
    int terminal = -1;
    // The child gets a pseudo-terminal as its controlling terminal, so the server can prompt on
    // it. terminal is the parent's master side.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    // The child starts the server with no password option, which makes it prompt. _exit(127) ends
    // the child if exec fails, without running the test process's exit handlers.
    if (child == 0) {
        ::execl(MOLVANTA_SERVER_EXE, MOLVANTA_SERVER_EXE, "--check", "--config", config.c_str(), "--port", port.c_str(),
                "--user", "JOBS", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string prompt = readTerminal(terminal, "Password for JOBS: ", std::chrono::seconds(20));
    EXPECT_THAT(prompt, HasSubstr("Password for JOBS: "));
    // The typed password ends with a newline to finish the line. The write must take every byte.
    ASSERT_EQ(::write(terminal, (secret + "\n").data(), secret.size() + 1), static_cast<ssize_t>(secret.size() + 1));
    const std::string shown = readTerminal(terminal, "", std::chrono::seconds(60));
    int status = 0;
    // The terminal closes as the check exits; give the exit a moment to land.
    bool exited = false;
    // Waits up to 50 × 100 ms = 5 s without blocking.
    for (int i = 0; i < 50 && !exited; ++i) {
        exited = ::waitpid(child, &status, WNOHANG) == child;
        if (!exited) ::usleep(100'000);
    }
    // Kills and reaps the child, so a hung check neither outlives the test nor blocks it.
    if (!exited) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the check still ran after the password was typed:\n" << prompt << shown;
    }
    ::close(terminal);
    EXPECT_THAT(shown, HasSubstr("ok   database logon JOBS@DEMO"));
    // With echo off, the secret appears in nothing the terminal showed, before or after it was
    // typed.
    EXPECT_THAT(prompt + shown, Not(HasSubstr(secret)));
}

TEST(Check, AWrongPasswordIsRefusedWithoutBeingShown) {
    DemoErp erp;
    Report report;
    // Only the logon fails, with ORA-01017. The wrong password itself must not appear in the text
    // report.
    checkDatabase(report, DemoErp::user, "Wrong-Secret-42");
    const auto found = failures(report);
    ASSERT_EQ(found.size(), 1u) << textReport(report);
    EXPECT_THAT(found.begin()->first, "database logon MOLVANTA@DEMO");
    EXPECT_THAT(found.begin()->second, HasSubstr("ORA-01017"));
    EXPECT_THAT(textReport(report), Not(HasSubstr("Wrong-Secret-42")));
}

// The jobs' login needs no monitor rights: not holding the role is said, not failed.
TEST(Check, SaysWhetherTheLoginMayActInTheMonitor) {
    // The demo user holds MOLVANTA_OPERADOR and JOBS does not. Both are reported ok, and JOBS also
    // gets the GRANT hint. An OperatorRole of two words fails, named by its setting.
    DemoErp erp;
    erp.execute("CREATE USER JOBS IDENTIFIED BY jobs_pw");
    erp.execute("GRANT VORTEQ_USER TO JOBS");
    Report holder, other, unnamed;
    checkDatabase(holder, DemoErp::user, DemoErp::password);
    checkDatabase(other, "JOBS", "jobs_pw");
    EXPECT_THAT(textReport(holder), HasSubstr("ok   monitor operator role MOLVANTA_OPERADOR: held:"));
    EXPECT_THAT(textReport(other), HasSubstr("ok   monitor operator role MOLVANTA_OPERADOR: not held:"));
    EXPECT_THAT(textReport(other), HasSubstr("GRANT MOLVANTA_OPERADOR TO the login"));
    writeIniValue(erp.configFile(), "Monitor", "OperatorRole", "two words");
    checkDatabase(unnamed, DemoErp::user, DemoErp::password);
    EXPECT_THAT(textReport(unnamed), HasSubstr("FAIL monitor operator role ([Monitor] OperatorRole): "));
}

TEST(Check, ADatabaseNameNotKnownHereIsNamedWithItsFix) {
    DemoErp erp;
    // With an unknown database name the report holds only the failed logon, ORA-12154, with a
    // tnsnames.ora fix.
    writeIniValue(erp.configFile(), "Server", "Database", "NOWHERE");
    Report report;
    checkDatabase(report, DemoErp::user, DemoErp::password);
    ASSERT_EQ(report.results().size(), 1u) << textReport(report);
    EXPECT_THAT(textReport(report), HasSubstr("FAIL database logon MOLVANTA@NOWHERE: ORA-12154: "));
    EXPECT_THAT(report.results().front().fix, HasSubstr("add it to tnsnames.ora"));
}

TEST(Check, ARenamedColumnAndARevokedGrantFailExactlyTheStatementsThatUseThem) {
    DemoErp erp;
    // Renaming a column and revoking INSERT must fail exactly the union of the statements that use
    // either, and nothing else.
    erp.execute("ALTER TABLE vorteq_mat.integracao_recurso RENAME COLUMN ultima_mensagem TO ultima_msg");
    erp.execute("REVOKE INSERT ON vorteq_mat.integracao_log FROM VORTEQ_USER");
    Report report;
    checkDatabase(report, DemoErp::user, DemoErp::password);

    const auto renamed = statementsMatching(std::regex("ultima_mensagem", std::regex::icase));
    const auto inserting = statementsMatching(std::regex(R"(INSERT\s+INTO\s+vorteq_mat\.integracao_log\b)", std::regex::icase));
    ASSERT_FALSE(renamed.empty());
    ASSERT_FALSE(inserting.empty());
    std::set<std::string> expected = renamed;
    expected.insert(inserting.begin(), inserting.end());
    EXPECT_EQ(failedStatements(report), expected) << textReport(report);

    const auto found = failures(report);
    for (const auto& subject : renamed)
        EXPECT_THAT(found.at(subject), HasSubstr("ORA-00904")) << subject;
    // A statement that both uses the renamed column and inserts into the log is expected to report
    // ORA-00904, so it is skipped here.
    for (const auto& subject : inserting)
        if (!renamed.contains(subject)) {
            EXPECT_THAT(found.at(subject), HasSubstr("ORA-01031")) << subject;
        }
    // The text line names the statement, quotes the database and says what to do.
    EXPECT_THAT(textReport(report), testing::ContainsRegex("FAIL statement [A-Za-z_]+ \\([^)]*\\): ORA-01031: "
                                                          "insufficient privileges; grant the missing privilege"));
}

// EXECUTE taken from the role: on DBMS_LOCK, the lock check and the two
// statements that call it fail; on the log package, the call through it.
TEST(Check, ARevokedExecuteFailsTheLockAndTheCallsThatNeedIt) {
    DemoErp erp;
    // The expected failures are exactly the two DBMS_LOCK statements plus the log insert. The lock
    // check reports ORA-00904 and the log call PLS-00201.
    erp.execute("REVOKE EXECUTE ON SYS.DBMS_LOCK FROM VORTEQ_USER");
    erp.execute("REVOKE EXECUTE ON vorteq_mat.pkg_integracao_log FROM VORTEQ_USER");
    Report report;
    checkDatabase(report, DemoErp::user, DemoErp::password);

    auto expected = statementsMatching(std::regex(R"(DBMS_LOCK\.)"));
    ASSERT_EQ(expected.size(), 2u);
    expected.insert(subjectOf(niceplanet::insereLogStatement));
    EXPECT_EQ(failedStatements(report), expected) << textReport(report);
    const auto found = failures(report);
    EXPECT_THAT(found.at("DBMS_LOCK request and release"), HasSubstr("ORA-00904"));
    EXPECT_THAT(found.at(subjectOf(niceplanet::insereLogStatement)), HasSubstr("PLS-00201"));
}

// The server's table of exchanges: without it no document may go out, and
// the check names the script that creates it.
TEST(Check, AMissingExchangeTableFailsNamingItsScript) {
    // The table check passes at first. After the drop it fails with ORA-00942, and the report
    // names the script that creates the table.
    DemoErp erp;
    {
        Report report;
        checkDatabase(report, DemoErp::user, DemoErp::password);
        EXPECT_THAT(textReport(report), HasSubstr("ok   table vorteq_mat.molvanta_exchange"));
    }
    erp.execute("DROP TABLE vorteq_mat.molvanta_exchange");
    Report report;
    checkDatabase(report, DemoErp::user, DemoErp::password);
    EXPECT_THAT(failures(report).at("table vorteq_mat.molvanta_exchange"), HasSubstr("ORA-00942"));
    EXPECT_THAT(textReport(report), HasSubstr("erp-schema/50_molvanta_exchange.sql"));
}

TEST(Check, TheSignInBudgetIsSizedAgainstTheLoginsOwnLimit) {
    DemoErp erp;
    // The embedded engine answers as Oracle's default profile: 10.
    for (const auto& [budget, failed, detail] : std::vector<std::tuple<const char*, bool, std::string>>{
             {nullptr, false, "4 of FAILED_LOGIN_ATTEMPTS 10: at most 2 instances on this account"},
             {"9", false, "9 of FAILED_LOGIN_ATTEMPTS 10: at most 1 instance on this account"},
             {"10", true, "10 reaches the login's FAILED_LOGIN_ATTEMPTS (10): one instance alone could lock the account"},
         }) {
        if (budget) writeIniValue(erp.configFile(), "Server", "SignInAccountBudget", budget);
        Report report;
        checkDatabase(report, DemoErp::user, DemoErp::password);
        std::string found;
        for (const auto& r : report.results())
            if (r.subject == "[Server] SignInAccountBudget") {
                EXPECT_EQ(!r.ok, failed) << r.detail;
                found = r.detail;
            }
        EXPECT_EQ(found, detail);
    }
}

TEST(Check, AMissingResourceRowOrServiceRowIsNamed) {
    DemoErp erp;
    // checkDatabase returns the services it found, still 2 here. Each deleted resource row is its
    // own failure with an insert hint. Deleting the PROTHEUS service row leaves 1 service and
    // fails "service row PROTHEUS".
    erp.execute("DELETE FROM vorteq_mat.integracao_recurso WHERE nome_recurso IN ('Desossa', 'vinculos')");
    Report report;
    const auto services = checkDatabase(report, DemoErp::user, DemoErp::password);
    EXPECT_EQ(services.size(), 2u);
    const auto found = failures(report);
    EXPECT_EQ(found.size(), 2u) << textReport(report);
    EXPECT_EQ(found.count("resource row Desossa"), 1u);
    EXPECT_EQ(found.count("resource row vinculos"), 1u);
    EXPECT_THAT(textReport(report),
                HasSubstr("FAIL resource row Desossa: missing from vorteq_mat.integracao_recurso; insert a row with "
                          "nome_recurso 'Desossa' for the PROTHEUS service, stored_procedure 'PROTHEUS'"));

    erp.execute("DELETE FROM vorteq_mat.integracao_api WHERE nome = 'PROTHEUS'");
    Report withoutService;
    EXPECT_EQ(checkDatabase(withoutService, DemoErp::user, DemoErp::password).size(), 1u);
    EXPECT_EQ(failures(withoutService).count("service row PROTHEUS"), 1u) << textReport(withoutService);
}

TEST(Check, AMissingProcedureOrParameterIsFoundInAllArguments) {
    DemoErp erp;
    // The procedure is replaced with one whose first parameter has a different name. Only
    // Q_InsereLog fails, with PLS-00306 naming both parameter names.
    erp.execute(R"SQL(CREATE OR REPLACE PROCEDURE vorteq_mat.pkg_integracao_log.inserir_log (
  p_id_recurso IN NUMBER, p_identificador IN VARCHAR2, p_chave IN VARCHAR2, p_situacao IN VARCHAR2,
  p_jsonenvio IN CLOB, p_jsonretorno IN CLOB, p_mensagemretorno IN CLOB, p_resolve_pendencia IN NUMBER,
  p_id_molvantaapi_contingencia IN NUMBER)
AS BEGIN NULL; END;)SQL");
    Report report;
    checkDatabase(report, DemoErp::user, DemoErp::password);
    const auto found = failures(report);
    ASSERT_EQ(found.size(), 1u) << textReport(report);
    EXPECT_THAT(found.begin()->first, HasSubstr("statement Q_InsereLog"));
    EXPECT_THAT(found.begin()->second,
                HasSubstr("PLS-00306: wrong number or types of arguments in call to 'INSERIR_LOG' (parameter 1 is "
                          "P_ID_RECURSO, the server passes P_ID_INTEGRACAO_RECURSO)"));
}

TEST(Check, SettingsAreKnownWellFormedAndTheirFilesSafe) {
    const molvanta::test::ScopedConfigFile config;
    const auto folder = config.path().parent_path();
    const auto secret = writeSecret(folder / "metrics.password", "s3cret", 0640);
    const auto notPem = writeSecret(folder / "ca.pem", "not a certificate", 0644);
    std::ofstream(config.path()) << "[Server]\nMaxSesions=10\nHeaderTimeout=abc\nTrustedProxies=10.0.0.0/8, proxy\n"
                                 << "Listen=127.0.0.1, localhost:8080\n"
                                 << "[Sever]\nDatabase=X\n"
                                 << "[Database]\nEngine=oracle\nLoginTimeout=-1\nQueryTimeout=30\nDataFolder="
                                 << (folder / "missing").string() << "\n"
                                 << "[HTTP]\nConnectTimeout=0\nCAFile=" << notPem.string() << "\n"
                                 << "[Operations]\nMetricsPasswordFile=" << secret.string() << "\n"
                                 << "[Regional]\nClock=13\nDateOrder=ymd\n";
    Report report;
    const int port = test::freePort();
    checkSettings(report);
    // A free port passes alongside the failing settings.
    checkPort(report, std::to_string(port));
    const std::map<std::string, std::string> expected{
        {"[Server] MaxSesions", "unknown; did you mean MaxSessions?"},
        {"[Server] HeaderTimeout", "'abc' is not a number of seconds above 0"},
        {"[Server] TrustedProxies", "'proxy' is not an address or network"},
        {"[Server] Listen", "'localhost:8080' is not an address with an optional port (e.g. 127.0.0.1:8080 or [::1]:8080)"},
        {"[Sever]", "unknown section; did you mean [Server]?"},
        {"[Database] Engine", "'oracle' is not one of odbc,embedded"},
        {"[Database] LoginTimeout", "'-1' is below 0"},
        {"[Database] DataFolder", (folder / "missing").string() + " does not exist (No such file or directory)"},
        {"[HTTP] ConnectTimeout", "'0' is below 1"},
        {"[HTTP] CAFile", notPem.string() + " holds no PEM certificate"},
        {"[Operations] MetricsPasswordFile", secret.string() + " may be read by others"},
        {"[Regional] Clock", "'13' is not one of 24,12"},
    };
    EXPECT_EQ(failures(report), expected) << textReport(report);
    EXPECT_THAT(textReport(report), HasSubstr("FAIL [Server] MaxSesions: unknown; did you mean MaxSessions?\n"));
    EXPECT_THAT(textReport(report), HasSubstr("ok   port " + std::to_string(port) + ": free for the listener"));
}

TEST(Check, ThePortIsFreeOrHeldByAnInstanceThatAnswersHealth) {
    const molvanta::test::ScopedConfigFile config("[Server]\nDatabase=DEMO\n");
    const int held = test::freePort();
    // The test holds the port itself and nothing behind it answers a health request, so the port
    // fails as used by another program.
    const test::PortHolder holder(held);
    Report report;
    checkPort(report, std::to_string(held));
    EXPECT_EQ(failures(report).count("port " + std::to_string(held)), 1u) << textReport(report);
    EXPECT_THAT(textReport(report), HasSubstr("in use by another program"));
}

// The service's start runs it: no login, no password asked, and the port
// (held by the service's own socket) left alone.
TEST(Check, SettingsOnlyChecksConfigIniAlone) {
    const int held = test::freePort();
    const test::PortHolder holder(held);
    for (const auto& [ini, status] : {std::pair{"[Server]\nDatabase=DEMO\n", 0}, {"[Server]\nDatabse=DEMO\n", 1}}) {
        const molvanta::test::ScopedConfigFile config(ini);
        // Input from /dev/null means nothing could answer a password prompt. 2>&1 captures the
        // report together with any errors. With --settings-only, the held port and the database
        // are never mentioned, and only the misspelled key makes the exit code 1.
        const std::string command = std::string(MOLVANTA_SERVER_EXE) + " --check --settings-only --config " +
                                    config.path().string() + " --port " + std::to_string(held) + " </dev/null 2>&1";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
        const int exit = ::pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(exit), status) << output;
        EXPECT_THAT(output, Not(HasSubstr("port ")));
        EXPECT_THAT(output, Not(HasSubstr("database")));
        if (status) {
            EXPECT_THAT(output, HasSubstr("FAIL [Server] Databse: unknown; did you mean Database?"));
        }
    }
}

// Three services stop at three stages. The .invalid host fails at resolve. The port of a destroyed
// simulator refuses the connection. A certificate from an untrusted CA fails at TLS.
TEST(Check, AServiceFailureNamesTheStageItStoppedAt) {
    DemoErp erp;
    // A certificate from a CA that config.ini does not trust.
    const auto trusted = sandbox::generateTestCertificates(erp.folder() / "trusted");
    const auto other = sandbox::generateTestCertificates(erp.folder() / "other");
    sandbox::NicePlanetSimulator niceplanet(other);
    writeIniValue(erp.configFile(), "HTTP", "CAFile", trusted.caCertificate.string());
    writeIniValue(erp.configFile(), "HTTP", "ConnectTimeout", "3");
    int downPort = 0;
    {
        // The simulator lives only inside this block, so its port is released and afterwards
        // refuses connections.
        sandbox::ProtheusSimulator protheus;
        downPort = protheus.port();
    }
    const std::string downUrl = "http://127.0.0.1:" + std::to_string(downPort) + "/rest";
    const std::string nowhereUrl = "http://molvanta-check.invalid/rest";  // .invalid never resolves
    Report report;
    checkServices(report, {{"PROTHEUS", downUrl}, {"SMGEO", niceplanet.baseUrl()}, {"NOWHERE", nowhereUrl}});
    const auto found = failures(report);
    ASSERT_EQ(found.size(), 3u) << textReport(report);
    EXPECT_THAT(found.at("service NOWHERE " + nowhereUrl), testing::StartsWith("resolve: "));
    EXPECT_THAT(found.at("service PROTHEUS " + downUrl), testing::StartsWith("connect: "));
    EXPECT_THAT(found.at("service PROTHEUS " + downUrl), HasSubstr("Connection refused"));
    EXPECT_THAT(found.at("service SMGEO " + niceplanet.baseUrl()), testing::StartsWith("TLS: "));
    EXPECT_TRUE(niceplanet.requests().empty());  // nothing was sent to an unverified peer
}

}  // namespace
}  // namespace molvanta::host::check
