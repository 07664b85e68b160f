// The embedded engine as a database: logins, the ERP role, the log
// procedure, database creation and the molvanta-sql console.
#include "sandbox/demo_erp.h"
#include "tests/db/rows_text.h"

#include "common/settings.h"
#include "db/connection.h"
#include "db/database_errors.h"
#include "db/driver_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace molvanta::db::test {
namespace {

using sandbox::DemoErp;

// Runs the action and returns the message of the DatabaseError it throws, or "(no error)" when it
// completes; any other exception type passes through and fails the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DatabaseError& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(EmbeddedLogin, ChecksUserPasswordAndDatabaseName) {
    DemoErp db;
    EmbeddedDriver driver(db.folder());
    EXPECT_NO_THROW(driver.connect("demo", "molvanta", "molvanta"));  // names are case-insensitive
    // The lowercase login above succeeds but the same password in capitals is refused, so only the
    // database and user names ignore case.
    EXPECT_EQ(errorOf([&] { driver.connect("DEMO", "MOLVANTA", "MOLVANTA"); }),
              "ORA-01017: invalid username/password; logon denied");
    // An unknown user gets exactly the same message as a wrong password.
    EXPECT_EQ(errorOf([&] { driver.connect("DEMO", "NINGUEM", "molvanta"); }),
              "ORA-01017: invalid username/password; logon denied");
    // An empty password has its own error, ORA-01005, rather than ORA-01017.
    EXPECT_EQ(errorOf([&] { driver.connect("DEMO", "MOLVANTA", ""); }), "ORA-01005: null password given; logon denied");
    // A database name with no file in the driver's folder fails as an unresolved connect
    // identifier.
    EXPECT_EQ(errorOf([&] { driver.connect("OUTRA", "MOLVANTA", "molvanta"); }),
              "ORA-12154: TNS:could not resolve the connect identifier specified");
    // A name holding a relative path is refused like an unknown name.
    EXPECT_EQ(errorOf([&] { driver.connect("../DEMO", "MOLVANTA", "molvanta"); }),
              "ORA-12154: TNS:could not resolve the connect identifier specified");
}

TEST(EmbeddedRole, SetRoleChecksThePasswordAndNeverEchoesIt) {
    DemoErp db;
    auto session = db.login();
    // As in Oracle, SET ROLE leaves enabled only the role it names.
    const auto sessionRoles = [&] {
        std::vector<std::string> roles;
        for (const auto& row : session->query("SELECT ROLE FROM SESSION_ROLES ORDER BY ROLE", {}).rows)
            roles.push_back(std::get<std::string>(row[0]));
        return roles;
    };
    // Before SET ROLE the login has both roles enabled, listed in ORDER BY ROLE order.
    EXPECT_EQ(sessionRoles(), (std::vector<std::string>{"MOLVANTA_OPERADOR", "VORTEQ_USER"}));
    EXPECT_NO_THROW(session->execute("SET ROLE VORTEQ_USER IDENTIFIED BY " + db.rolePassword(), {}));
    EXPECT_EQ(sessionRoles(), std::vector<std::string>{"VORTEQ_USER"});
    // The expected text is compared whole, so the attempted password cannot appear anywhere in the
    // message.
    const std::string wrong = errorOf([&] { session->execute("SET ROLE VORTEQ_USER IDENTIFIED BY Tentativa99", {}); });
    EXPECT_EQ(wrong, "ORA-01979: missing or invalid password for role 'VORTEQ_USER'");
    EXPECT_EQ(errorOf([&] { session->execute("SET ROLE OUTRO_PAPEL IDENTIFIED BY x", {}); }),
              "ORA-01924: role 'OUTRO_PAPEL' not granted or does not exist");

    // The new user is created without any grant of VORTEQ_USER.
    db.owner()->execute("CREATE USER VISITANTE IDENTIFIED BY senha", {});
    auto visitor = EmbeddedSession::openAs(db.databaseFile(), "visitante", "senha");
    // Even the right role password fails for a user who was never granted the role, and the
    // message is the same one given for a role that does not exist.
    EXPECT_EQ(errorOf([&] {
                  visitor->execute("SET ROLE VORTEQ_USER IDENTIFIED BY " + db.rolePassword(), {});
              }),
              "ORA-01924: role 'VORTEQ_USER' not granted or does not exist");
}

TEST(EmbeddedLogProcedure, InsertsOneLogRowPerCall) {
    DemoErp db;
    auto session = db.login();
    const std::string call = R"(BEGIN
  vorteq_mat.pkg_integracao_log.inserir_log(:p_id_integracao_recurso, :p_identificador, :p_chave, :p_situacao,
    :p_jsonenvio, :p_jsonretorno, :p_mensagemretorno, :p_resolve_pendencia, :p_id_molvantaapi_contingencia);
END;)";
    // The bind values mix double, text and 64-bit integers; the 100000-character JSON checks that
    // long text reaches the table whole, and the empty message checks how empty text is stored.
    NamedParams params{{"p_id_integracao_recurso", 2.0},         {"p_identificador", std::string("Pecuarista - 77")},
                       {"p_chave", std::string("PEC 77")},       {"p_situacao", std::string("Executada")},
                       {"p_jsonenvio", std::string("{\"a\":1}")}, {"p_jsonretorno", std::string(100000, 'x')},
                       {"p_mensagemretorno", std::string()},     {"p_resolve_pendencia", std::int64_t{0}},
                       {"p_id_molvantaapi_contingencia", std::int64_t{0}}};
    session->execute(call, params);
    session->execute(call, params);
    // The tenth column, the day of the log, is fetched but left out of the comparison below.
    const auto log = session->query(
        "SELECT id_integracao_log, id_integracao_recurso, identificador, chave, situacao, json_envio, mensagem_retorno, "
        "resolve_integracao, LENGTH(json_retorno), TRUNC(timestamp_log) - 0 FROM vorteq_mat.integracao_log ORDER BY 1", {});
    ASSERT_EQ(log.rows.size(), 2u);
    // Only the first nine columns are compared. The empty mensagem_retorno comes back as "~", the
    // rowsText form of NULL, so empty text is stored as NULL; the first call gets id 1.
    EXPECT_EQ(rowsText(ResultSet{log.columns, {std::vector<Value>(log.rows[0].begin(), log.rows[0].begin() + 9)}}),
              "1|2|Pecuarista - 77|PEC 77|Executada|{\"a\":1}|~|0|100000");
    // The second, identical call gets the next id, 2, so each call adds its own row.
    EXPECT_EQ(std::get<std::int64_t>(log.rows[1][0]), 2);

    params.pop_back();
    const std::string fewer = R"(BEGIN vorteq_mat.pkg_integracao_log.inserir_log(:a); END;)";
    // A call with one argument where nine are declared fails with PLS-00306.
    EXPECT_NE(errorOf([&] { session->execute(fewer, {{"a", std::int64_t{1}}}); }).find("PLS-00306"), std::string::npos);
    // A package that does not exist fails with PLS-00201.
    EXPECT_NE(errorOf([&] { session->execute("BEGIN vorteq_mat.pkg_nada.proc(1); END;", {}); }).find("PLS-00201"),
              std::string::npos);
}

// The forms the check proves a login with: EXPLAIN PLAN FOR parses and
// checks privileges without running; ALL_ARGUMENTS lists a procedure's
// parameters; REVOKE takes one privilege from the role.
TEST(EmbeddedExplain, ParsesWithoutRunningAndHonoursRevokedPrivileges) {
    DemoErp db;
    auto session = db.login();
    const auto count = [&] { return rowsText(session->query("SELECT COUNT(*) FROM vorteq_mat.integracao_log", {})); };
    const std::string before = count();
    // The statement names an unbound :CHAVE and a NEXTVAL and is executed with no parameters,
    // which works only because EXPLAIN PLAN checks the statement without running it.
    const char* insert = "EXPLAIN PLAN FOR INSERT INTO vorteq_mat.integracao_log (id_integracao_log, chave) "
                         "VALUES (vorteq_mat.sq_integracao_log.NEXTVAL, :CHAVE)";
    EXPECT_NO_THROW(session->execute(insert, {}));
    EXPECT_EQ(count(), before);  // nothing ran

    struct Case {
        std::string sql;
        std::string message;
    };
    // Each statement fails while it is being checked: an unknown column (ORA-00904), an unknown
    // table (ORA-00942), EXPLAIN without PLAN (ORA-00905) and an unknown sequence (ORA-02289).
    const Case cases[] = {
        {"EXPLAIN PLAN FOR SELECT nada FROM vorteq_mat.integracao_log", "ORA-00904"},
        {"EXPLAIN PLAN FOR SELECT 1 FROM vorteq_mat.nao_existe", "ORA-00942"},
        {"EXPLAIN FOR SELECT 1 FROM DUAL", "ORA-00905"},
        {"EXPLAIN PLAN FOR SELECT vorteq_mat.sq_nao_existe.NEXTVAL FROM DUAL", "ORA-02289"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            session->execute(c.sql, {});
            // Reached only if the statement was accepted.
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseError& e) {
            // HasSubstr is used because the full message carries more than the code.
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
        }
    }

    // Only INSERT is taken, so SELECT on the same table still works below.
    db.owner()->execute("REVOKE INSERT ON vorteq_mat.integracao_log FROM VORTEQ_USER", {});
    // The inner catch checks the exact message and then rethrows, so EXPECT_THROW also sees the
    // exception type.
    EXPECT_THROW(
        try { session->execute(insert, {}); } catch (const DatabaseError& e) {
            EXPECT_STREQ(e.what(), "ORA-01031: insufficient privileges");
            throw;
        },
        DatabaseError);
    EXPECT_NO_THROW(session->execute("EXPLAIN PLAN FOR SELECT chave FROM vorteq_mat.integracao_log", {}));
    EXPECT_NO_THROW(db.owner()->execute(insert, {}));  // the owner keeps every privilege
    // Once the role holds no privilege at all on the table, the error changes from ORA-01031 to
    // ORA-00942, as if the table did not exist.
    db.owner()->execute("REVOKE SELECT, UPDATE, DELETE ON vorteq_mat.integracao_log FROM VORTEQ_USER", {});
    EXPECT_THROW(
        try { session->execute("EXPLAIN PLAN FOR SELECT chave FROM vorteq_mat.integracao_log", {}); } catch (
            const DatabaseError& e) {
            EXPECT_STREQ(e.what(), "ORA-00942: table or view does not exist");
            throw;
        },
        DatabaseError);

    // With the role taken from the user, SET ROLE fails even with the right role password.
    db.owner()->execute("REVOKE VORTEQ_USER FROM MOLVANTA", {});
    EXPECT_THROW(session->execute("SET ROLE VORTEQ_USER IDENTIFIED BY " + db.rolePassword(), {}),
                 DatabaseError);
}

TEST(EmbeddedExplain, AllArgumentsListsTheParametersOfEachProcedure) {
    DemoErp db;
    // A standalone procedure, so its package_name comes back NULL ("~") in ALL_ARGUMENTS.
    db.owner()->execute("CREATE PROCEDURE vorteq_mat.avulso (p_a IN NUMBER, p_b IN VARCHAR2) AS BEGIN NULL; END;", {});
    auto session = db.login();
    EXPECT_EQ(rowsText(session->query("SELECT owner, package_name, object_name, argument_name, position "
                                      "FROM all_arguments WHERE object_name = 'AVULSO' ORDER BY position",
                                      {})),
              "VORTEQ_MAT|~|AVULSO|P_A|1;VORTEQ_MAT|~|AVULSO|P_B|2");
    // A procedure inside a package is listed with the package name and its first parameter at
    // position 1.
    EXPECT_EQ(rowsText(session->query("SELECT package_name, argument_name FROM all_arguments "
                                      "WHERE object_name = 'INSERIR_LOG' AND position = 1",
                                      {})),
              "PKG_INTEGRACAO_LOG|P_ID_INTEGRACAO_RECURSO");
}

// A revoked privilege is refused when a statement runs, not only when it is
// explained, in Oracle's words; a procedure's body keeps its owner's rights;
// GRANT gives the privilege back.
TEST(EmbeddedPrivileges, WhatARoleLostIsRefusedUntilGrantedBack) {
    DemoErp db;
    auto session = db.login();
    const std::string selectApi = "SELECT nome FROM vorteq_mat.integracao_api WHERE id_integracao_api = 1";
    const std::string lock = "SELECT DBMS_LOCK.REQUEST(id => 7, lockmode => 6, timeout => 0) r FROM DUAL";
    const std::string callLog =
        "BEGIN vorteq_mat.pkg_integracao_log.inserir_log(1, 'i', 'c', 'Executada', 'e', 'r', 'm', 0, 0); END;";
    // Takes a DriverConnection so that both the role's session and the owner's session can be
    // counted.
    const auto argumentsListed = [](DriverConnection& s) {
        return rowsText(s.query("SELECT COUNT(*) FROM all_arguments WHERE object_name = 'INSERIR_LOG'", {}));
    };
    // The nine parameters of inserir_log, visible while the role still has EXECUTE.
    ASSERT_EQ(argumentsListed(*session), "9");

    struct Case {
        const char* revoke;
        std::string sql;
        std::string message;
    };
    // Each revoke has its own Oracle answer: SELECT alone gives ORA-01031 while other privileges
    // remain, ALL gives ORA-00942, a missing EXECUTE on DBMS_LOCK gives ORA-00904, and one on the
    // package gives PLS-00201 wrapped in ORA-06550.
    const Case cases[] = {
        {"REVOKE SELECT ON vorteq_mat.integracao_api FROM VORTEQ_USER", selectApi, "ORA-01031: insufficient privileges"},
        {"REVOKE ALL ON vorteq_mat.integracao_api FROM VORTEQ_USER", selectApi, "ORA-00942: table or view does not exist"},
        {"REVOKE EXECUTE ON DBMS_LOCK FROM VORTEQ_USER", lock, "ORA-00904: \"SYS.DBMS_LOCK\": invalid identifier"},
        {"REVOKE EXECUTE ON vorteq_mat.pkg_integracao_log FROM VORTEQ_USER", callLog,
         "ORA-06550: PLS-00201: identifier 'VORTEQ_MAT.PKG_INTEGRACAO_LOG.INSERIR_LOG' must be declared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.revoke);
        EXPECT_NO_THROW(session->execute(c.sql, {}));
        db.owner()->execute(c.revoke, {});
        EXPECT_EQ(errorOf([&] { session->execute(c.sql, {}); }), c.message);
        // A logon made after the revoke is refused the same way as the session that was already
        // open.
        EXPECT_EQ(errorOf([&] { db.login()->execute(c.sql, {}); }), c.message);  // a new logon too
        EXPECT_NO_THROW(db.owner()->execute(c.sql, {}));                          // the owner keeps every privilege
        // Builds the matching GRANT from the REVOKE text; for example "REVOKE ALL ON
        // vorteq_mat.integracao_api FROM VORTEQ_USER" becomes "GRANT ALL ON
        // vorteq_mat.integracao_api TO VORTEQ_USER". Granting back at the end of each case lets
        // the next case start with every privilege in place.
        std::string grant = c.revoke;
        grant.replace(0, 6, "GRANT");
        grant.replace(grant.find(" FROM "), 6, " TO ");
        db.owner()->execute(grant, {});
        EXPECT_NO_THROW(session->execute(c.sql, {}));
    }

    // The procedure writes with its owner's rights; without EXECUTE it is
    // gone from the caller's ALL_ARGUMENTS.
    db.owner()->execute("REVOKE INSERT ON vorteq_mat.integracao_log FROM VORTEQ_USER", {});
    // The call still inserts its row after INSERT is revoked, because the procedure body runs with
    // its owner's rights.
    EXPECT_NO_THROW(session->execute(callLog, {}));
    db.owner()->execute("REVOKE EXECUTE ON vorteq_mat.pkg_integracao_log FROM VORTEQ_USER", {});
    EXPECT_EQ(argumentsListed(*session), "0");
    EXPECT_EQ(argumentsListed(*db.owner()), "9");
}

TEST(EmbeddedCreation, RefusesAnExistingDatabaseAndLeavesNothingAfterAFailure) {
    DemoErp db;
    // Creating a database that already exists in the folder is refused.
    EXPECT_THROW(createEmbeddedDatabase(db.folder(), DemoErp::database, erpSchemaFolder(), false, {}), DatabaseError);

    const auto schema = db.folder() / "broken-schema";
    std::filesystem::create_directories(schema);
    // The first file is valid; the second file's second statement inserts into a table that does
    // not exist.
    std::ofstream(schema / "01_ok.sql") << "CREATE TABLE vorteq_x.a (id NUMBER(10));\n";
    std::ofstream(schema / "02_bad.sql") << "CREATE TABLE vorteq_x.b (id NUMBER(10));\nINSERT INTO vorteq_x.nada VALUES (1);\n";
    const std::string error = errorOf([&] { createEmbeddedDatabase(db.folder(), "QUEBRADO", schema, false, {}); });
    // The error names both the file and the position of the failing statement inside that file.
    EXPECT_NE(error.find("02_bad.sql"), std::string::npos) << error;
    EXPECT_NE(error.find("statement 2"), std::string::npos) << error;
    // After the failure no database file is left behind.
    EXPECT_FALSE(std::filesystem::exists(embeddedDatabaseFile(db.folder(), "QUEBRADO")));
}

TEST(EmbeddedTransaction, StatementsBecomePermanentTogetherOrNotAtAll) {
    DemoErp db;
    Connection connection(std::make_shared<EmbeddedDriver>(db.folder()));
    connection.setDatabase(DemoErp::database);
    connection.setUserName(DemoErp::user);
    connection.setPassword(DemoErp::password);
    // Reads through the owner's separate session, so it shows only committed rows.
    const auto staged = [&] {
        return rowsText(db.owner()->query("SELECT ID_DOCUMENTO FROM PROTHEUS.PRODUTO ORDER BY 1", {}));
    };
    const auto before = staged();
    {
        Transaction transaction(connection);
        connection.execute(AdHocSql("DELETE FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = '1001'"));
        connection.execute(AdHocSql("DELETE FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = '1002'"));
        EXPECT_EQ(staged(), before);  // not seen outside before the commit
    }
    EXPECT_EQ(staged(), before);
    {
        Transaction transaction(connection);
        connection.execute(AdHocSql("DELETE FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = '1001'"));
        connection.execute(AdHocSql("DELETE FROM PROTHEUS.PRODUTO WHERE ID_DOCUMENTO = '1002'"));
        transaction.commit();
    }
    // Only 1001 and 1002 are gone once both deletes commit together.
    EXPECT_EQ(staged(), "1003;1004");
    EXPECT_FALSE(connection.inTransaction());
}

// The file holds the outside services' passwords.
TEST(EmbeddedCreation, FilesAreReadableByTheirOwnerOnly) {
    DemoErp db;
    const auto session = db.owner();  // kept open: the -wal and -shm files exist meanwhile
    session->execute("UPDATE vorteq_mat.integracao_api SET senha = 'x'", {});
    const auto file = db.databaseFile();
    // The database file and both of its side files must each exist and be checked.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::filesystem::path path = file.string() + suffix;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        // Masks with perms::all and expects exactly owner read and write, mode 0600, with nothing
        // for group or others.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << path;
    }
}

// The server opens a session for every call; connections are reused
// between sessions, and each session must start as if newly opened.
TEST(EmbeddedSessionReuse, StartsEachSessionCleanOnAReusedConnection) {
    DemoErp db;
    db.owner()->execute("CREATE SEQUENCE vorteq_x.sq_reuso START WITH 7", {});
    // One logon takes NEXTVAL and gets the start value, 7.
    EXPECT_EQ(rowsText(db.login()->query("SELECT vorteq_x.sq_reuso.NEXTVAL FROM DUAL", {})), "7");
    // A new logon has no CURRVAL and fails with ORA-08002, so the sequence state of an earlier
    // session does not carry over to a reused connection.
    EXPECT_NE(errorOf([&] { db.login()->query("SELECT vorteq_x.sq_reuso.CURRVAL FROM DUAL", {}); }).find("ORA-08002"),
              std::string::npos);

    const auto file = db.databaseFile();
    // A wrong password is refused even though connections to this file are already open.
    EXPECT_EQ(errorOf([&] { EmbeddedSession::openAs(file, DemoErp::user, "errada"); }),
              "ORA-01017: invalid username/password; logon denied");

    auto owner = db.owner();
    owner->execute("CREATE TABLE vorteq_novo.t (x NUMBER(10))", {});
    owner->execute("INSERT INTO vorteq_novo.t VALUES (3)", {});
    // A table created after those connections opened is visible to the next logon.
    EXPECT_EQ(rowsText(db.login()->query("SELECT x FROM vorteq_novo.t", {})), "3");
}

TEST(EmbeddedSessionReuse, AReplacedFileIsNeverServedByTheOldFilesConnections) {
    DemoErp replaced, other;
    replaced.owner()->execute("CREATE TABLE vorteq_x.marca (x NUMBER(10))", {});
    // This query leaves connections to the first file open for later logons.
    EXPECT_NO_THROW(replaced.login()->query("SELECT x FROM vorteq_x.marca", {}));

    const auto file = replaced.databaseFile();
    // The database file is removed along with its -wal and -shm files, and a copy of another
    // database takes its place.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    std::filesystem::copy_file(other.databaseFile(), file);
    // The table made in the removed file is missing, so the logon used the new file and not a
    // connection to the old one.
    EXPECT_NE(errorOf([&] { replaced.login()->query("SELECT x FROM vorteq_x.marca", {}); }).find("ORA-00942"),
              std::string::npos);

    std::filesystem::remove_all(replaced.folder());
    // The folder is rebuilt from the schema under the same database name and role password, and
    // again the old table must not be found.
    createEmbeddedDatabase(replaced.folder(), DemoErp::database, erpSchemaFolder(), true,
                           {{"ROLE_PASSWORD", replaced.rolePassword()}});
    EXPECT_NE(errorOf([&] { replaced.login()->query("SELECT x FROM vorteq_x.marca", {}); }).find("ORA-00942"),
              std::string::npos);
}

// Runs molvanta-sql with a script on standard input; returns exit status and output.
std::pair<int, std::string> molvantaSql(const std::string& arguments, const std::string& script) {
    // The process id in the name keeps the script file apart from that of any other test process
    // running at the same time.
    const auto input = std::filesystem::temp_directory_path() / ("molvanta_sql_" + std::to_string(getpid()) + ".sql");
    std::ofstream(input) << script;
    // The script goes to standard input, and standard error is joined to standard output so that
    // error messages are returned too.
    const std::string command = (executableDir() / "molvanta-sql").string() + " " + arguments + " < " + input.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buf[4096];
    while (const auto n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    const int status = pclose(pipe);
    std::filesystem::remove(input);
    // WEXITSTATUS takes the program's exit code out of the status pclose returns.
    return {WEXITSTATUS(status), output};
}

TEST(MolvantaSql, CreatesTheDemoErpRunsScriptsAndReportsErrors) {
    // Rows::None gives an empty folder for the console to create its own database in.
    DemoErp scratch(DemoErp::Rows::None);
    const std::string data = "--data " + scratch.folder().string() + " ";
    // The second statement of the script spans two lines and has a ';' inside a quoted literal, so
    // the console must split statements only at a ';' outside quotes.
    const auto [created, rows] = molvantaSql(data + "--create --sample SANDBOX", R"(
SELECT nome, url FROM vorteq_mat.integracao_api WHERE id_integracao_api = 1;
SELECT NULL x, 'a;b' y
  FROM DUAL;
)");
    EXPECT_EQ(created, 0) << rows;
    // Each result is a tab-separated header line followed by its rows, results are separated by a
    // blank line, and NULL prints as "(null)".
    EXPECT_EQ(rows, "NOME\tURL\nSMGEO\thttps://localhost:8443\n\nX\tY\n(null)\ta;b\n");

    // The first statement's result is printed before the second one fails; the failure sets exit
    // code 1 and names the statement's position.
    const auto [failed, error] = molvantaSql(data + "SANDBOX", "SELECT 1 a FROM DUAL;\nSELECT * FROM vorteq_x.nada;\n");
    EXPECT_EQ(failed, 1);
    EXPECT_NE(error.find("A\n1\n"), std::string::npos) << error;
    EXPECT_NE(error.find("statement 2: ORA-00942"), std::string::npos) << error;

    const auto [refused, login] = molvantaSql(data + "--user MOLVANTA --password errada SANDBOX", "SELECT 1 FROM DUAL;\n");
    EXPECT_EQ(refused, 1);
    EXPECT_NE(login.find("ORA-01017"), std::string::npos) << login;
}

// Runtime errors that Oracle raises where SQLite would give NULL, the first
// row or false: statements fail here as they fail at the plant.
class OracleRuntimeErrors : public ::testing::Test {
protected:
    // Two rows, id 1 and id 2, are inserted with dia left NULL; the test session logs in only
    // after they exist.
    OracleRuntimeErrors() {
        owner->execute("CREATE TABLE vorteq_x.especie (id NUMBER(10), nome VARCHAR2(20), dia DATE)", {});
        owner->execute("INSERT INTO vorteq_x.especie (id, nome) VALUES (1, 'BOI')", {});
        owner->execute("INSERT INTO vorteq_x.especie (id, nome) VALUES (2, 'VACA')", {});
        session = db.login();
    }
    std::string value(const std::string& sql, const NamedParams& params = {}) {
        return rowsText(session->query(sql, params));
    }
    std::string error(const std::string& sql, const NamedParams& params = {}) {
        return errorOf([&] { session->query(sql, params); });
    }

    // db must stay declared before owner: members are built in declaration order, and owner's
    // initializer calls db.owner().
    DemoErp db;
    std::unique_ptr<EmbeddedSession> owner = db.owner();
    std::unique_ptr<EmbeddedSession> session;
};

TEST_F(OracleRuntimeErrors, ADivisionByZeroFails) {
    // The row with id 1 makes the divisor 0, and the whole query fails instead of giving NULL for
    // that row.
    EXPECT_EQ(error("SELECT ROUND(7501.5 / (id - 1), 2) FROM vorteq_x.especie"),
              "ORA-01476: divisor is equal to zero");
    // For id 2: 7501.5 / 2 = 3750.75, 10 / -2 = -5, and division by NULL gives NULL ("~").
    EXPECT_EQ(value("SELECT ROUND(7501.5 / id, 2), 10 / -id, 1 / NULL FROM vorteq_x.especie WHERE id = 2"),
              "3750.75|-5|~");
    EXPECT_EQ(error("SELECT 10 / 'dez' FROM DUAL"), "ORA-01722: invalid number");
}

TEST_F(OracleRuntimeErrors, AScalarSubSelectYieldsAtMostOneRow) {
    // Two rows in a scalar subquery fail even inside NVL.
    EXPECT_EQ(error("SELECT NVL((SELECT nome FROM vorteq_x.especie), 'X') FROM DUAL"),
              "ORA-01427: single-row subquery returns more than one row");
    EXPECT_EQ(error("SELECT 1 FROM DUAL WHERE 'BOI' = (SELECT nome FROM vorteq_x.especie)"),
              "ORA-01427: single-row subquery returns more than one row");
    // Zero rows give NULL ("~"), and an aggregate, ROWNUM = 1 or a correlation keeps one row per
    // use; subqueries under IN or in FROM may return many rows.
    const struct {
        const char* sql;
        const char* rows;
    } fine[] = {
        {"SELECT (SELECT nome FROM vorteq_x.especie WHERE id = 2) FROM DUAL", "VACA"},
        {"SELECT (SELECT nome FROM vorteq_x.especie WHERE id = 3) FROM DUAL", "~"},
        {"SELECT (SELECT MIN(nome) FROM vorteq_x.especie) FROM DUAL", "BOI"},
        {"SELECT (SELECT nome FROM vorteq_x.especie WHERE ROWNUM = 1) FROM DUAL", "BOI"},
        {"SELECT e.id, (SELECT x.nome FROM vorteq_x.especie x WHERE x.id = e.id) n FROM vorteq_x.especie e", "1|BOI;2|VACA"},
        {"SELECT COUNT(*) FROM vorteq_x.especie WHERE id IN (SELECT id FROM vorteq_x.especie)", "2"},
        {"SELECT COUNT(*) FROM (SELECT nome FROM vorteq_x.especie) v", "2"},
    };
    for (const auto& c : fine) EXPECT_EQ(value(c.sql), c.rows) << c.sql;
}

TEST_F(OracleRuntimeErrors, TextComparedWithANumberColumnMustReadAsANumber) {
    // id is a number, so the text from SUBSTR must read as a number: "E2" gives "2", "E 1 " gives
    // " 1 ", which still reads as 1, and "EX" gives "X", which fails with ORA-01722.
    const auto sql = "SELECT nome FROM vorteq_x.especie WHERE id = SUBSTR(:CODIGO, 2)";
    EXPECT_EQ(value(sql, {{"CODIGO", std::string("E2")}}), "VACA");
    EXPECT_EQ(value(sql, {{"CODIGO", std::string("E 1 ")}}), "BOI");
    EXPECT_EQ(error(sql, {{"CODIGO", std::string("EX")}}), "ORA-01722: invalid number");
    // A text column compared with text needs no conversion.
    EXPECT_EQ(value("SELECT id FROM vorteq_x.especie WHERE nome = UPPER(:N)", {{"N", std::string("vaca")}}), "2");
    EXPECT_EQ(error("SELECT nome FROM vorteq_x.especie WHERE id = 'dois'"), "ORA-01722: invalid number");
    EXPECT_EQ(value("SELECT nome FROM vorteq_x.especie WHERE id = '2' AND 'VACA' = nome"), "VACA");
    EXPECT_EQ(error("SELECT TO_NUMBER('1a') FROM DUAL"), "ORA-01722: invalid number");
}

TEST_F(OracleRuntimeErrors, DatesAreStoredInOneFormWhateverFormTheyAreWrittenIn) {
    // The three rows get the same day written three ways: ISO with seconds, "10/05/2024" read as
    // day first, and ISO with a 'T' and no seconds.
    owner->execute("UPDATE vorteq_x.especie SET dia = '2024-05-10 00:00:00' WHERE id = 1", {});
    owner->execute("UPDATE vorteq_x.especie SET dia = '10/05/2024' WHERE id = 2", {});
    owner->execute("INSERT INTO vorteq_x.especie (id, dia) VALUES (3, '2024-05-10T08:30')", {});
    const NamedParams dia{{"DIA", DateTime{2024, 5, 10}}};
    // Rows 1 and 2 are at midnight and equal the bound day; row 3 is at 08:30 and does not.
    EXPECT_EQ(value("SELECT id FROM vorteq_x.especie WHERE dia = :DIA ORDER BY id", dia), "1;2");
    // Row 3 matches only after TRUNC, and its date comes back in the stored form with seconds
    // added.
    EXPECT_EQ(value("SELECT id, dia FROM vorteq_x.especie WHERE TRUNC(dia) = :DIA AND id = 3", dia),
              "3|2024-05-10 08:30:00");
    // Text that cannot be read as a date is refused with ORA-01861 when it is written.
    EXPECT_NE(errorOf([&] { owner->execute("UPDATE vorteq_x.especie SET dia = 'amanhã' WHERE id = 1", {}); })
                  .find("ORA-01861"),
              std::string::npos);
}

}  // namespace
}  // namespace molvanta::db::test
