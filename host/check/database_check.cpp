/*
 * Implements the database part of the check by logging on with the given login and then running a
 * fixed series of probes. The probes are the monitor role, the ERP role, DBMS_LOCK, the sign-in
 * budget against the profile, the ledger table and every catalogued statement, followed by the
 * service and resource rows. Each probe writes ok or fail lines into the shared Report and catches
 * ordinary DatabaseError itself, so later probes still run. A lost session is rethrown to
 * checkDatabase, and a Stop thrown by checkStatement also ends every remaining probe. Statements
 * are explained with NULL binds inside transactions that are not kept, while procedure calls are
 * matched against their declared arguments. Service rows that carry a URL are returned for
 * checkServices.
 */
#include "host/check/check.h"

#include "common/settings.h"
#include "common/text.h"
#include "db/connection.h"
#include "db/driver_config.h"
#include "db/password_limits.h"
#include "db/procedure_arguments.h"
#include "db/session_conventions.h"
#include "db/sign_in_guard.h"
#include "db/sql_tokenizer.h"
#include "db/statement_catalogue.h"
#include "exchange/book.h"
#include "exchange/ledger.h"
#include "host/statement_catalogue.h"
#include "industrial/resource_names.h"
#include "industrial/staged_rows_lock.h"
#include "niceplanet/resource_names.h"
#include "operations/monitor_access.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace molvanta::host::check {

namespace {

using Clock = std::chrono::steady_clock;

// How statements are proved on this database: Oracle (and the embedded
// engine) explain a statement without running it; PostgreSQL, reached for
// the database-server tests, has EXPLAIN and no PL/SQL or DBMS_LOCK.
struct Dialect {
    // The defaults describe Oracle and the embedded engine; only configuredDialect switches to the
    // PostgreSQL form.
    bool oracle = true;
    // The trailing space matters, because the statement text is appended directly after it.
    std::string explain = "EXPLAIN PLAN FOR ";
};

Dialect configuredDialect() {
    // The embedded engine keeps the Oracle form even when the ODBC driver's name would point to
    // PostgreSQL.
    const auto engine = toLowerAscii(readSetting("Database", "Engine", "odbc"));
    const auto driver = toLowerAscii(readSetting("Database", "OdbcDriver", db::defaultOdbcDriver));
    // Matching is by substring on the lower-cased driver name, so a driver named "PostgreSQL
    // Unicode" selects the PostgreSQL form.
    if (engine != "embedded" && (driver.find("postgres") != std::string::npos || driver.find("psqlodbc") != std::string::npos))
        return {false, "EXPLAIN "};
    return {};
}

// An example result is "statement qAbate (...)", built from the statement's name and its call.
std::string subjectOf(const db::Statement& s) { return std::string("statement ") + s.name + " (" + s.call + ")"; }

// Every parameter of the text bound to NULL: the statement is parsed, not run.
db::NamedParams nullParameters(const std::string& text) {
    db::NamedParams params;
    // Parameter names are de-duplicated case-insensitively, so ":id" and ":ID" are bound only
    // once, under the spelling seen first.
    std::set<std::string> seen;
    for (const auto& t : db::tokenize(text))
        if (t.kind == db::TokenKind::Parameter && seen.insert(toUpperAscii(t.parameterName())).second)
            params.emplace_back(t.parameterName(), db::Value{});
    return params;
}

bool isProcedureCall(const std::string& text) {
    // Only the first non-blank token decides; a text that is empty or all blank is not a call.
    for (const auto& t : db::tokenize(text)) {
        if (t.isBlank()) continue;
        return t.is("BEGIN") || t.is("CALL") || t.is("EXEC") || t.is("EXECUTE");
    }
    return false;
}

// A procedure call as the server writes it: its name and, for each
// argument, the parameter it fills (named notation "p => :x", or a bind
// named after the parameter, positionally).
struct ProcedureCall {
    std::string owner, package, object;
    std::vector<std::string> parameters;
    bool named = false;
};

ProcedureCall procedureCallOf(const std::string& text) {
    // Blank tokens are dropped so that the index arithmetic below sees only meaningful tokens.
    std::vector<db::Token> t;
    for (auto& token : db::tokenize(text))
        if (!token.isBlank()) t.push_back(std::move(token));
    ProcedureCall call;
    std::vector<std::string> parts;
    // Token 0 is the BEGIN, CALL or EXEC keyword, so the name starts at token 1.
    std::size_t i = 1;
    // Name parts are collected up to the argument list or the semicolon, with dots skipped; quoted
    // names keep their case and all others are upper-cased.
    for (; i < t.size() && !t[i].is("(") && !t[i].is(";"); ++i)
        if (!t[i].is(".")) parts.push_back(t[i].kind == db::TokenKind::QuotedName ? t[i].unquoted() : t[i].upper());
    // With two parts the first is taken as the owner, not a package; for example, "BEGIN
    // pkg.proc(:a)" gives owner PKG and object PROC. More than three parts leave every field
    // empty.
    if (parts.size() == 3) call.owner = parts[0], call.package = parts[1], call.object = parts[2];
    else if (parts.size() == 2) call.owner = parts[0], call.object = parts[1];
    else if (parts.size() == 1) call.object = parts[0];
    // A call without parentheses has no parameters, which procedureProblem compares against the
    // declared count.
    if (i >= t.size() || !t[i].is("(")) return call;
    // Parentheses nested inside an argument stay part of that argument; only the ")" at depth 0
    // closes the list, and only commas at depth 0 split it.
    int depth = 0;
    std::vector<db::Token> argument;
    const auto take = [&] {
        // The tokenizer yields "=>" as "=" then ">". One named argument marks the whole call as
        // named, so every parameter is then matched by name in any position.
        if (argument.size() >= 3 && argument[1].is("=") && argument[2].is(">")) {
            call.named = true;
            call.parameters.push_back(argument[0].upper());
        } else if (argument.size() == 1 && argument[0].kind == db::TokenKind::Parameter) {
            call.parameters.push_back(toUpperAscii(argument[0].parameterName()));
        } else {
            call.parameters.emplace_back();  // an expression: its position counts, not its name
        }
        argument.clear();
    };
    for (++i; i < t.size(); ++i) {
        if (t[i].is("(")) ++depth;
        if (t[i].is(")") && depth-- == 0) break;
        if (t[i].is(",") && depth == 0) take();
        else argument.push_back(t[i]);
    }
    // The last argument has no trailing comma and is taken here; "p()" leaves no parameters.
    if (!argument.empty()) take();
    return call;
}


// The procedure exists with the parameters the server passes, by name.
std::string procedureProblem(db::Connection& connection, const db::Statement& statement) {
    const auto call = procedureCallOf(statement.text);
    const std::string full = (call.owner.empty() ? "" : call.owner + ".") +
                             (call.package.empty() ? "" : call.package + ".") + call.object;
    // The package is bound as NULL when absent, so that a standalone procedure is looked up rather
    // than a package member.
    db::Query q(connection, db::procedureArgumentsStatement);
    q.setParam("OWNER", call.owner);
    q.setParam("OBJECT", call.object);
    q.setParam("PACKAGE", call.package.empty() ? db::Value{} : db::Value{call.package});
    q.open();
    std::vector<std::string> declared;
    // Declared names are upper-cased to compare with the parameters taken from the call text.
    for (q.first(); !q.eof(); q.next()) declared.push_back(toUpperAscii(q.fieldByName("argument_name").asString()));
    // The messages imitate Oracle's codes so that fixFor finds a remedy for them, just as it does
    // for real database errors.
    if (declared.empty())
        return "PLS-00201: identifier '" + full + "' must be declared (no such procedure in ALL_ARGUMENTS, or no "
               "EXECUTE on it)";
    if (declared.size() != call.parameters.size())
        return "PLS-00306: wrong number or types of arguments in call to '" + call.object + "' (the server passes " +
               std::to_string(call.parameters.size()) + ", " + full + " declares " + std::to_string(declared.size()) +
               ")";
    for (std::size_t k = 0; k < call.parameters.size(); ++k) {
        const auto& wanted = call.parameters[k];
        // An expression argument gives no name to check, so only its position counts, through the
        // count comparison above.
        if (wanted.empty()) continue;
        // For a named call the parameter may sit anywhere among the declared arguments; for a
        // positional call it must sit at the same index.
        const bool found = call.named ? std::find(declared.begin(), declared.end(), wanted) != declared.end()
                                      : declared[k] == wanted;
        if (!found)
            return "PLS-00306: wrong number or types of arguments in call to '" + call.object + "' (parameter " +
                   std::to_string(k + 1) + " is " + declared[k] + ", the server passes " + wanted + ")";
    }
    return {};
}

// The database's own message, with the usual remedy for the usual codes.
std::string fixFor(const std::string& message) {
    // The first code found in this order wins. An unknown message gets an empty fix, so the report
    // shows only the database's own text.
    const auto says = [&](const char* code) { return message.find(code) != std::string::npos; };
    if (says("ORA-00942")) return "grant SELECT (and what the statement writes) on the table to VORTEQ_USER, or create "
                                  "the table or view the statement names";
    if (says("ORA-01031")) return "grant the missing privilege on the table to VORTEQ_USER";
    if (says("ORA-00904")) return "a column the statement names is missing or renamed: restore it, or a grant on a "
                                  "function it calls is missing";
    if (says("ORA-02289")) return "create the sequence, or grant SELECT on it to VORTEQ_USER";
    if (says("PLS-00201")) return "create the procedure, or grant EXECUTE on it to VORTEQ_USER";
    if (says("PLS-00306")) return "bring the procedure's parameters in line with the ERP's";
    return {};
}

// Stops the statements once the session is lost or a time limit passed:
// every further one would wait as long again.
struct Stop {};

void checkStatement(Report& report, db::Connection& connection, const Dialect& dialect, const db::Statement& s) {
    const std::string subject = subjectOf(s);
    try {
        // Procedure calls are never explained; they are checked against their declared arguments
        // instead, or passed as not applicable off Oracle.
        if (isProcedureCall(s.text)) {
            if (!dialect.oracle) {
                report.ok(subject, "PL/SQL call: not applicable to this database");
                return;
            }
            const auto problem = procedureProblem(connection, s);
            if (problem.empty()) report.ok(subject, "procedure and parameters found");
            else report.fail(subject, problem, fixFor(problem));
            return;
        }
        // EXPLAIN PLAN writes the plan table: the transaction is rolled back.
        db::Transaction transaction(connection);
        // Every bind is NULL, so the explain parses the statement and plans it without running it.
        connection.execute(db::AdHocSql(dialect.explain + s.text), nullParameters(s.text));
        report.ok(subject, "parsed");
    } catch (const db::ConnectionLost& e) {
        report.fail(subject, e.what(), "the database stopped answering; the remaining statements were not checked");
        throw Stop{};
    } catch (const db::DatabaseError& e) {
        // An ordinary error fails this statement only, and the caller moves on to the next one.
        report.fail(subject, e.what(), fixFor(e.what()));
    }
}

void checkLock(Report& report, db::Connection& connection, const Dialect& dialect) {
    const std::string subject = "DBMS_LOCK request and release";
    if (!dialect.oracle) {
        report.ok(subject, "not applicable to this database");
        return;
    }
    // The id comes from a fixed text, so every check run asks for the same lock; the wait of 0
    // means it never blocks.
    const auto id = industrial::DatabaseRowsLock::lockIdOf("molvanta-server --check");
    try {
        db::Query request(connection, industrial::pedirBloqueioSQL);
        request.setParam("ID_BLOQUEIO", id);
        request.setParam("ESPERA", std::int64_t{0});
        request.open();
        const auto result = request.fieldByName("resultado").asInteger();
        // Answers 0 and 4 are taken as success. Any other answer fails without attempting a
        // release, and only 1 gets a hint.
        if (result != 0 && result != 4) {
            report.fail(subject, "REQUEST answered " + std::to_string(result) + " for id " + std::to_string(id),
                        result == 1 ? "another check holds the id: run again" : "");
            return;
        }
        db::Query release(connection, industrial::liberarBloqueioSQL);
        release.setParam("ID_BLOQUEIO", id);
        release.open();
        report.ok(subject, "id " + std::to_string(id));
    } catch (const db::ConnectionLost&) {
        // A lost session is rethrown so that checkDatabase reports it once and stops the remaining
        // probes.
        throw;
    } catch (const db::DatabaseError& e) {
        report.fail(subject, e.what(), "GRANT EXECUTE ON SYS.DBMS_LOCK TO VORTEQ_USER (or to the login)");
    }
}

// The server's own table of exchanges: present, and the login may write,
// read and delete its rows (in a transaction that is rolled back).
void checkExchangeTable(Report& report, db::Connection& connection) {
    const std::string subject = std::string("table ") + exchange::ledgerTable;
    try {
        // Insert, update, read and delete all happen inside this transaction, so no probe row is
        // kept.
        db::Transaction rolledBack(connection);
        // The probe is built by the same Book::prepare as a real exchange, which gives it an id, a
        // key and a body hash in the ledger's format.
        auto probe = exchange::Book::prepare("CHECK", "--check", exchange::Verb::POST, "--check", {}, "{}");
        connection.execute(exchange::ledgerInsertSQL, {{"EXCHANGE_ID", probe.id},
                                                       {"SERVICE", probe.service},
                                                       {"RESOURCE_NAME", probe.resource},
                                                       {"METHOD", std::string("POST")},
                                                       {"DOC_KEY", probe.key},
                                                       {"BODY_HASH", probe.bodyHash},
                                                       {"INSTANCE_NAME", std::string("--check")},
                                                       {"REPEATS_ID", db::Value{}},
                                                       {"NOW", exchange::nowSeconds()}});
        exchange::ledgerSetState(connection, probe, exchange::State::Answered);
        // A row count other than one becomes a DatabaseError, so it takes the same failure path
        // and gets the same fix as a missing table.
        if (exchange::ledgerRowsOf(connection, probe).size() != 1) throw db::DatabaseError("the row written is not read back");
        exchange::ledgerDelete(connection, probe.id);
        report.ok(subject, "rows written, read and deleted (rolled back)");
    } catch (const db::ConnectionLost&) {
        throw;
    } catch (const db::DatabaseError& e) {
        report.fail(subject, e.what(),
                    std::string("create it with erp-schema/") + exchange::ledgerScript +
                        " (/usr/share/molvanta/erp-schema/) as the schema owner and give the login the grants of "
                        "docs/database.md (SELECT, INSERT, UPDATE, DELETE)");
    }
}

// The largest number of instances whose budgets together stay below the
// profile's limit; 0 when one instance alone reaches it.
int instancesAllowed(int budget, int failedLoginAttempts) { return (failedLoginAttempts - 1) / budget; }

void checkSignInBudget(Report& report, db::Connection& connection, const Dialect& dialect) {
    const std::string subject = "[Server] SignInAccountBudget";
    const int budget = db::SignInSettings::fromConfig().accountBudget;
    if (!dialect.oracle) {
        report.ok(subject, std::to_string(budget) + "; no Oracle profile on this database");
        return;
    }
    try {
        db::Query limits(connection, db::failedLoginAttemptsStatement);
        limits.open();
        // No profile row is treated like UNLIMITED.
        const auto limit = limits.eof() ? std::string("UNLIMITED") : limits.fieldByName("LIMITE").asString();
        // Any non-numeric limit, such as UNLIMITED, DEFAULT or an empty value, locks no account,
        // so every budget passes.
        if (limit.empty() || limit.find_first_not_of("0123456789") != std::string::npos) {
            report.ok(subject, std::to_string(budget) + "; the login's profile locks no account (FAILED_LOGIN_ATTEMPTS " +
                                   limit + ")");
            return;
        }
        // Only digit strings reach this conversion.
        const int attempts = std::stoi(limit);
        const int instances = instancesAllowed(budget, attempts);
        if (instances == 0) {
            report.fail(subject,
                        std::to_string(budget) + " reaches the login's FAILED_LOGIN_ATTEMPTS (" + limit +
                            "): one instance alone could lock the account",
                        "set [Server] SignInAccountBudget below " + limit);
            return;
        }
        report.ok(subject, std::to_string(budget) + " of FAILED_LOGIN_ATTEMPTS " + limit + ": at most " +
                               std::to_string(instances) + (instances == 1 ? " instance" : " instances") +
                               " on this account");
    } catch (const db::ConnectionLost&) {
        throw;
    } catch (const db::DatabaseError& e) {
        report.fail(subject, e.what(), "the login must be able to read USER_PASSWORD_LIMITS, which Oracle lets every user read");
    }
}

// Whether the login may act in the monitor. Not holding the role is no
// failure: the ERP jobs' login needs no such right. Read before the ERP
// role is set, which leaves enabled only the role it names.
void checkOperatorRole(Report& report, db::Connection& connection, const Dialect& dialect) {
    const auto role = operations::operatorRole();
    // An empty setting is checked first, before the dialect, because the subject and the failure
    // depend only on the configuration.
    const std::string subject = "monitor operator role " + (role.empty() ? "([Monitor] OperatorRole)" : role);
    if (role.empty()) {
        report.fail(subject, "[Monitor] OperatorRole names no role",
                    "set it to the role's name, or remove it for " + std::string(operations::defaultOperatorRole));
        return;
    }
    if (!dialect.oracle) {
        report.ok(subject, "not applicable to this database");
        return;
    }
    try {
        // Either answer counts as passing; only an unreadable role list fails.
        if (operations::holdsOperatorRole(connection)) report.ok(subject, "held: this login may act in the monitor");
        else
            report.ok(subject, "not held: this login may see the monitor but not act in it (GRANT " + role +
                                   " TO the login lets it)");
    } catch (const db::ConnectionLost&) {
        throw;
    } catch (const db::DatabaseError& e) {
        report.fail(subject, e.what(), "the login must be able to read SESSION_ROLES, which Oracle lets every session read");
    }
}

void checkResources(Report& report, db::Connection& connection, const db::Statement& statement,
                    const std::vector<std::string>& names, const std::string& service) {
    // Each resource name gets its own query and its own report line, so one missing row does not
    // hide the others.
    for (const auto& resource : names) {
        const std::string subject = "resource row " + resource;
        try {
            db::Query q(connection, statement);
            q.setParam("NOME_RECURSO", resource);
            q.open();
            // The hint names the extra setting SMGEO needs; any other service is told to use
            // stored_procedure 'PROTHEUS'.
            if (q.isEmpty())
                report.fail(subject, "missing from vorteq_mat.integracao_recurso",
                            "insert a row with nome_recurso '" + resource + "' for the " + service + " service" +
                                (service == "SMGEO" ? " (and PARAMETRO_ORDEM_COMPRA_GADO.NICEPLANET_ID_API naming it)"
                                                    : ", stored_procedure 'PROTHEUS'"));
            else report.ok(subject, service);
        } catch (const db::ConnectionLost&) {
            throw;
        } catch (const db::DatabaseError& e) {
            report.fail(subject, e.what(), fixFor(e.what()));
        }
    }
}

// The URL column is passed in because the SMGEO row keeps its address in "host" rather than "url".
void serviceRow(Report& report, db::Connection& connection, const db::Statement& statement, const char* service,
                const char* urlColumn, std::vector<ServiceRow>& rows) {
    const std::string subject = std::string("service row ") + service;
    try {
        db::Query q(connection, statement);
        q.open();
        if (q.isEmpty()) {
            report.fail(subject, "missing from vorteq_mat.integracao_api",
                        std::string("insert the row with nome '") + service + "' and its url");
            return;
        }
        // Only the current row after open is read. Surrounding blanks are trimmed, so a value of
        // only spaces counts as no URL.
        const auto url = trimmed(q.fieldByName(urlColumn).asString());
        if (url.empty()) {
            report.fail(subject, "has no url", "set integracao_api.url to the service's address");
            return;
        }
        report.ok(subject, url);
        // Only rows with a usable URL are returned, so checkServices never probes a missing or
        // empty address.
        rows.push_back({service, url});
    } catch (const db::ConnectionLost&) {
        throw;
    } catch (const db::DatabaseError& e) {
        report.fail(subject, e.what(), fixFor(e.what()));
    }
}

// For example, 30 seconds gives "30 s".
std::string seconds(std::chrono::seconds s) { return std::to_string(s.count()) + " s"; }

// The usual fix for a logon that reached no database, or one that turned
// the login away for a reason other than its password.
std::string logonFix(const std::string& message) {
    static const std::pair<const char*, const char*> known[] = {
        {"ORA-12154", "the name in [Server] Database is not known here: correct it, or add it to tnsnames.ora"},
        {"ORA-12514", "the listener does not know that service: correct its SERVICE_NAME in tnsnames.ora"},
        {"ORA-12541", "nothing listens at the database's address: start the database's listener, or correct the "
                      "host and port"},
        {"Connection refused", "nothing listens at the database's address: start the database, or correct the "
                               "host and port"},
        {"ORA-12545", "the database host does not resolve or cannot be reached: correct the host, or the DNS"},
        {"ORA-28000", "the account is locked: ask the DBA to unlock it (ALTER USER ... ACCOUNT UNLOCK)"},
        {"ORA-28001", "the password has expired: ask the DBA for a new one, then update the ERP jobs' login"},
        {"ORA-01045", "the login may not open a session: GRANT CREATE SESSION TO the login"},
    };
    // The first table entry found in the message wins; anything unmatched gets the general hint
    // about the settings.
    for (const auto& [code, fix] : known)
        if (message.find(code) != std::string::npos) return fix;
    return "check [Server] Database and the [Database] settings";
}

}  // namespace

std::vector<ServiceRow> checkDatabase(Report& report, const std::string& user, const std::string& password) {
    std::vector<ServiceRow> rows;
    const std::string database = readSetting("Server", "Database");
    // Without a database name no logon is tried, and no service rows are returned, so
    // checkServices has nothing to probe.
    if (database.empty()) {
        report.fail("database", "[Server] Database is not set", "set it to the Oracle net service name");
        return rows;
    }
    const auto limits = db::configuredTimeLimits();
    const std::string logon = "database logon " + user + "@" + database;
    std::unique_ptr<db::Connection> connection;
    try {
        connection = std::make_unique<db::Connection>(db::configuredDriver());
        connection->setDatabase(database);
        connection->setUserName(user);
        connection->setPassword(password);
        // Only open() is timed, and the report line shows that time in milliseconds.
        const auto start = Clock::now();
        connection->open();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        report.ok(logon, std::to_string(took.count()) + " ms");
    } catch (const db::LogonRefused& e) {
        report.fail(logon, e.what(), "check the user and password (the ERP jobs' login)");
        return rows;
    } catch (const db::DatabaseTimeout& e) {
        report.fail(logon, e.what(), "no answer within [Database] LoginTimeout (" + seconds(limits.login) +
                                         "): check the database host, the listener and any firewall between");
        return rows;
    } catch (const db::DatabaseError& e) {
        report.fail(logon, e.what(), logonFix(e.what()));
        return rows;
    }

    const auto dialect = configuredDialect();
    try {
        // The operator role is read before enableErpRole runs, because enabling the ERP role
        // leaves only that role active.
        checkOperatorRole(report, *connection, dialect);
        try {
            db::enableErpRole(*connection);
            report.ok("role VORTEQ_USER", "enabled");
        } catch (const db::ConnectionLost&) {
            throw;
        } catch (const db::DatabaseError& e) {
            report.fail("role VORTEQ_USER", e.what(),
                        "GRANT VORTEQ_USER TO the login, and check [Database] RolePassword");
        }
        checkLock(report, *connection, dialect);
        checkSignInBudget(report, *connection, dialect);
        checkExchangeTable(report, *connection);
        for (const db::Statement* s : host::statementCatalogue()) {
            // Statements marked secretFollows are skipped because the role statement they cover
            // was already run above.
            if (s->secretFollows) continue;  // the role statement, run above
            checkStatement(report, *connection, dialect, *s);
        }
        serviceRow(report, *connection, industrial::serviceRowStatement(), "PROTHEUS", "url", rows);
        serviceRow(report, *connection, niceplanet::serviceRowStatement(), "SMGEO", "host", rows);
        const auto& industrialNames = industrial::resourceNames;
        checkResources(report, *connection, industrial::resourceRowStatement(),
                       std::vector<std::string>(std::begin(industrialNames), std::end(industrialNames)), "PROTHEUS");
        checkResources(report, *connection, niceplanet::resourceRowStatement(), niceplanet::resourceNames(), "SMGEO");
    } catch (const Stop&) {
    } catch (const db::ConnectionLost& e) {
        // A session lost in any probe other than a statement is reported here once, and the
        // remaining probes are skipped.
        report.fail("database session", e.what(),
                    "the database stopped answering within [Database] QueryTimeout (" + seconds(limits.query) +
                        "); the remaining checks were not made");
    }
    try {
        // Errors while discarding are swallowed, so the report and the rows found are still
        // returned.
        connection->discard();
    } catch (const std::exception&) {
    }
    return rows;
}

}  // namespace molvanta::host::check
