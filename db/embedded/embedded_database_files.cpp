#include "db/embedded/embedded_driver.h"

#include "db/database_errors.h"
#include "db/embedded/column_rules.h"
#include "db/embedded/embedded_handle_pool.h"
#include "db/embedded/embedded_session_common.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

// A database's file: its name, its creation from the ERP schema, and the
// Oracle-like catalog tables every file holds.
namespace molvanta::db {

namespace {

// Kept apart from initializeCatalog so a database made before they existed
// gains them when it is opened.
// Oracle's default profile: ten refused logons lock an account.
constexpr const char* laterCatalog = R"SQLITE(
CREATE TABLE IF NOT EXISTS ora_revoke (role TEXT NOT NULL, privilege TEXT NOT NULL, object TEXT NOT NULL,
                                       PRIMARY KEY (role, privilege, object));
CREATE VIEW IF NOT EXISTS USER_PASSWORD_LIMITS AS
SELECT 'FAILED_LOGIN_ATTEMPTS' AS RESOURCE_NAME, '10' AS "LIMIT";
CREATE VIEW IF NOT EXISTS SESSION_ROLES AS
WITH RECURSIVE enabled(role) AS (
  SELECT role FROM ora_grant WHERE grantee = ora_session_user() AND ora_role_enabled(role)
  UNION SELECT g.role FROM ora_grant g JOIN enabled e ON g.grantee = e.role
)
SELECT role AS ROLE FROM enabled;
)SQLITE";

// Leaves out what the session may not execute; an older form of the view,
// without that, is replaced when the database is opened.
constexpr const char* allArgumentsMark = "ora_session_user";
constexpr const char* allArgumentsView = R"SQLITE(
CREATE VIEW IF NOT EXISTS ALL_ARGUMENTS AS
WITH RECURSIVE split(name, rest, position, argument) AS (
  SELECT name, parameters || ',', 0, NULL FROM ora_procedure
  UNION ALL
  SELECT name, substr(rest, instr(rest, ',') + 1), position + 1, substr(rest, 1, instr(rest, ',') - 1)
    FROM split WHERE rest <> ''
), named(name, owner, rest, position, argument) AS (
  SELECT name, substr(name, 1, instr(name, '.') - 1), substr(name, instr(name, '.') + 1), position, argument
    FROM split WHERE position > 0 AND argument <> ''
)
SELECT owner AS OWNER,
       CASE WHEN instr(rest, '.') > 0 THEN substr(rest, 1, instr(rest, '.') - 1) END AS PACKAGE_NAME,
       CASE WHEN instr(rest, '.') > 0 THEN substr(rest, instr(rest, '.') + 1) ELSE rest END AS OBJECT_NAME,
       argument AS ARGUMENT_NAME, position AS POSITION, 'IN' AS IN_OUT
  FROM named
 WHERE NOT EXISTS (SELECT 1 FROM ora_revoke r JOIN ora_grant g ON g.role = r.role
                    WHERE g.grantee = ora_session_user() AND r.privilege IN ('EXECUTE', 'ALL')
                      AND upper(r.object) IN (upper(named.name),
                                              upper(owner || '.' || substr(rest, 1, instr(rest, '.') - 1))));
)SQLITE";

// The database holds the outside services' passwords: readable by its
// owner only. SQLite gives its -wal and -shm files the same mode.
void createOwnerOnlyFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw DatabaseError("Cannot create " + file.string() + ": " + std::strerror(errno));
    ::close(fd);
}

}  // namespace

std::filesystem::path embeddedDatabaseFile(const std::filesystem::path& dataFolder, const std::string& database) {
    const bool plain = !database.empty() && database.size() <= 64 && database.front() != '.' &&
                       std::all_of(database.begin(), database.end(), [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                       });
    if (!plain) throw DatabaseError(unknownDatabase);
    std::string file = database;
    std::transform(file.begin(), file.end(), file.begin(), [](unsigned char c) { return std::tolower(c); });
    return dataFolder / (file + ".db");
}

void EmbeddedSession::initializeCatalog() {
    // SQLite's own dialect, so not in the delimiter reserved for ERP statements.
    exec(R"SQLITE(
PRAGMA journal_mode = WAL;
CREATE TABLE ora_user (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL);
CREATE TABLE ora_role (name TEXT PRIMARY KEY, password_hash TEXT);
CREATE TABLE ora_grant (role TEXT NOT NULL, grantee TEXT NOT NULL, PRIMARY KEY (role, grantee));
CREATE TABLE ora_sequence (name TEXT PRIMARY KEY, next_value INTEGER NOT NULL, increment INTEGER NOT NULL);
CREATE TABLE ora_procedure (name TEXT PRIMARY KEY, parameters TEXT NOT NULL, body TEXT NOT NULL);
CREATE TABLE DUAL (DUMMY VARCHAR2(1));
INSERT INTO DUAL VALUES ('X');
)SQLITE");
    exec(laterCatalog);
    exec(allArgumentsView);
}

// A read-only or busy file keeps the catalog it has.
void EmbeddedSession::upgradeCatalog() {
    sqlite3_exec(db_, laterCatalog, nullptr, nullptr, nullptr);
    SqliteStatement view(db_, "SELECT sql FROM sqlite_master WHERE type = 'view' AND name = 'ALL_ARGUMENTS'");
    if (sqlite3_step(view.get()) == SQLITE_ROW &&
        std::strstr(reinterpret_cast<const char*>(sqlite3_column_text(view.get(), 0)), allArgumentsMark) == nullptr) {
        sqlite3_reset(view.get());
        sqlite3_exec(db_, "DROP VIEW ALL_ARGUMENTS", nullptr, nullptr, nullptr);
    }
    sqlite3_reset(view.get());
    sqlite3_exec(db_, allArgumentsView, nullptr, nullptr, nullptr);
}

void createEmbeddedDatabase(const std::filesystem::path& dataFolder, const std::string& database,
                            const std::filesystem::path& schemaFolder, bool withSample, const NamedParams& params) {
    const auto file = embeddedDatabaseFile(dataFolder, database);
    if (std::filesystem::exists(file)) throw DatabaseError("Database " + database + " already exists: " + file.string());
    std::vector<std::filesystem::path> schema, sample;
    if (!std::filesystem::is_directory(schemaFolder))
        throw DatabaseError("Schema folder not found: " + schemaFolder.string());
    for (const auto& entry : std::filesystem::directory_iterator(schemaFolder)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".sql")) continue;
        (name.ends_with(".sample.sql") ? sample : schema).push_back(entry.path());
    }
    std::sort(schema.begin(), schema.end());
    std::sort(sample.begin(), sample.end());
    if (withSample) schema.insert(schema.end(), sample.begin(), sample.end());

    std::filesystem::create_directories(dataFolder);
    handlePool().forget(file.string());
    createOwnerOnlyFile(file);
    try {
        EmbeddedSession session(file, true);
        // The column rules go on once the scripts ran, checking the rows
        // they wrote: a table's rules cost each new statement on it a
        // moment to prepare, and the sample data's statements are all new.
        session.deferRules_ = true;
        for (const auto& script : schema) {
            std::ifstream in(script);
            std::stringstream text;
            text << in.rdbuf();
            try {
                session.runScript(text.str(), params);
            } catch (const DatabaseError& e) {
                throw DatabaseError(script.filename().string() + ", " + e.what());
            }
        }
        session.beginTransaction();
        for (const auto& table : session.rulesPending_) enforceColumnRules(session.db_, table);
        session.commit();
    } catch (...) {
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
        throw;
    }
}

}  // namespace molvanta::db
