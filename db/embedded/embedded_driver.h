#pragma once

#include "db/driver.h"
#include "db/sql_tokenizer.h"
#include "db/embedded/statement_cache.h"

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct sqlite3;

namespace molvanta::db {

// The embedded ERP engine: each database name is one SQLite file in a data
// folder ("<folder>/<name in lower case>.db"), holding the ERP tables, the
// Oracle-like catalog (users, roles, sequences, procedures) and DUAL.
class EmbeddedDriver : public Driver {
public:
    explicit EmbeddedDriver(std::filesystem::path dataFolder);
    std::unique_ptr<DriverConnection> connect(const std::string& database, const std::string& user,
                                              const std::string& password) override;

private:
    std::filesystem::path dataFolder_;
};

// Makes the engine known as [Database] Engine=embedded, its databases in
// [Database] DataFolder. The programs that may run on it (the server, the
// sandbox's demo ERP) call this; the production connection layer alone
// knows ODBC only.
void registerEmbeddedEngine();

// The file of a database name; ORA-12154 when the name is not a plain name.
std::filesystem::path embeddedDatabaseFile(const std::filesystem::path& dataFolder, const std::string& database);

// One connection to an embedded database. Statements are Oracle-dialect:
// the bridge translates them, and the few that SQLite has no form for (SET
// ROLE, anonymous procedure calls, CREATE USER/ROLE/SEQUENCE/PROCEDURE, DROP SEQUENCE,
// GRANT, REVOKE, EXPLAIN PLAN FOR) are carried out here. ALL_ARGUMENTS lists
// the parameters of the procedures the session may execute, as Oracle's
// view does. Privileges revoked from a role of the logged-in user are
// refused from then on, as Oracle refuses them (see refreshRevocations).
// Its members live by subject: embedded_privileges.cpp (logon, roles, GRANT,
// REVOKE), embedded_plsql.cpp (procedures), embedded_database_files.cpp
// (the catalog), the rest in embedded_driver.cpp.
class EmbeddedSession : public DriverConnection {
public:
    // Opens as the file's owner: no login, no role checks.
    static std::unique_ptr<EmbeddedSession> openAsOwner(const std::filesystem::path& file);
    // Opens and logs in; Oracle's texts for a wrong user or password.
    static std::unique_ptr<EmbeddedSession> openAs(const std::filesystem::path& file, const std::string& user,
                                                   const std::string& password);
    ~EmbeddedSession() override;

    ResultSet query(const std::string& sql, const NamedParams& params) override;
    long long execute(const std::string& sql, const NamedParams& params) override;
    // Takes the write lock up front, so a busy database is waited for here
    // rather than failing half-way through the transaction.
    void beginTransaction() override;
    void commit() override;
    void rollback() override;

    // Runs every statement of a script (see splitScript) with the same parameters.
    void runScript(const std::string& script, const NamedParams& params);

    // Translates and prepares a statement without running it: the bridge's
    // and the schema's verdict on its text. A procedure call is checked for
    // the procedure's existence.
    void prepare(const std::string& sql);

private:
    explicit EmbeddedSession(const std::filesystem::path& file, bool create);
    EmbeddedSession(sqlite3* db, std::shared_ptr<void> functionState, std::shared_ptr<StatementCache> cache);
    // A session on an idle connection to the file when one is kept, else on
    // a new one; either goes back to the pool when the session closes.
    static std::unique_ptr<EmbeddedSession> openPooled(const std::filesystem::path& file);

    struct Outcome {
        ResultSet rows;
        long long changes = 0;
    };
    Outcome run(const std::string& sql, const NamedParams& params);
    Outcome runTranslated(const std::string& oracleSql, const NamedParams& params);
    // The statement as tokenized, translated and prepared on this connection.
    CachedStatement& cached(const std::string& sql);
    static bool isSpecial(const std::vector<Token>& t);
    void runSpecial(const std::string& sql, const std::vector<Token>& t, const NamedParams& params);
    void login(const std::string& user, const std::string& password);
    void setRole(const std::vector<Token>& t, const NamedParams& params);
    void callProcedure(const std::string& sql, const NamedParams& params);
    void createProcedure(const std::string& sql);
    void createSequence(const std::vector<Token>& t);
    void dropSequence(const std::vector<Token>& t);
    void createPrincipal(const std::vector<Token>& t, const NamedParams& params);
    void grant(const std::vector<Token>& t);
    void grantObjectPrivileges(const std::vector<Token>& t);
    void revoke(const std::vector<Token>& t);
    void explainPlan(const std::string& sql, const std::vector<Token>& t);
    void loadRevocations();
    void refreshRevocations();
    // Oracle's refusal for a use the session's revocations deny.
    void checkPrivileges(const ObjectUses& uses);
    void checkExecute(const std::string& procedure);
    void upgradeCatalog();
    void initializeCatalog();
    void loadSchemas();
    // Reads the schema names again only when the catalog changed since.
    void refreshSchemas();
    long long dataVersion();
    std::string schemaSignature();
    void exec(const std::string& sqliteSql);

    std::shared_ptr<void> functionState_;
    sqlite3* db_ = nullptr;
    std::string user_;  // empty for the owner
    // Privileges revoked from the user's roles, by upper-case object, as of
    // a count of REVOKE and GRANT statements; the owner has none revoked.
    std::map<std::string, std::set<std::string>> revoked_;
    long long revocationsSeen_ = -1;
    bool definerRights_ = false;  // a procedure's body runs with its owner's privileges
    std::shared_ptr<StatementCache> cache_;
    std::string poolFile_;  // set when the handle goes back to the pool on close
    bool deferRules_ = false;  // while the database is created from its scripts
    std::vector<std::string> rulesPending_;  // tables created meanwhile

    friend void createEmbeddedDatabase(const std::filesystem::path&, const std::string&,
                                       const std::filesystem::path&, bool, const NamedParams&);
};

// Creates a database from the ERP schema: every "*.sql" file of the schema
// folder that is not a "*.sample.sql" file, in file-name order, then (with
// `withSample`) every "*.sample.sql" file in file-name order. Fails when the
// database exists; a failed creation leaves no file behind. `params` are
// bound in every script statement (":ROLE_PASSWORD").
void createEmbeddedDatabase(const std::filesystem::path& dataFolder, const std::string& database,
                            const std::filesystem::path& schemaFolder, bool withSample, const NamedParams& params);

}  // namespace molvanta::db
