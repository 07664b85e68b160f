#include "db/embedded/embedded_driver.h"

#include "db/database_errors.h"
#include "db/embedded/embedded_bridge.h"
#include "db/embedded/embedded_session_common.h"
#include "db/embedded/sql_script.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>
#include <vector>

// Stored procedures: CREATE PROCEDURE keeps the body's text, a call runs it.
namespace molvanta::db {

// CREATE [OR REPLACE] PROCEDURE name (p1 [IN] [type], ...) AS|IS [BEGIN] statements; [END;]
void EmbeddedSession::createProcedure(const std::string& sql) {
    const auto all = tokenize(sql);
    std::vector<Token> t;
    std::vector<std::size_t> position;  // index of each significant token in `all`
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!all[i].isBlank()) {
            t.push_back(all[i]);
            position.push_back(i);
        }
    std::size_t i = afterCreate(t) + 1;
    const std::size_t nameEnd = qualifiedEnd(t, i);
    const std::string name = qualifiedName(std::vector<Token>(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(nameEnd)));
    std::string parameters;
    i = nameEnd;
    if (i < t.size() && t[i].is("(")) {
        bool expectName = true;
        for (++i; i < t.size() && !t[i].is(")"); ++i) {
            if (t[i].is(",")) expectName = true;
            else if (expectName) {
                parameters += (parameters.empty() ? "" : ",") + t[i].upper();
                expectName = false;
            }
        }
        ++i;
    }
    if (i >= t.size() || !(t[i].is("AS") || t[i].is("IS"))) throw DatabaseError("PLS-00103: expected AS or IS");
    std::size_t bodyStart = i + 1, bodyEnd = t.size();
    if (bodyStart < t.size() && t[bodyStart].is("BEGIN")) {
        ++bodyStart;
        const auto end = std::find_if(t.rbegin(), t.rend(), [](const Token& k) { return k.is("END"); });
        if (end != t.rend()) bodyEnd = static_cast<std::size_t>(t.rend() - end) - 1;
    }
    const std::string body = bodyStart < bodyEnd ? joinTokens(std::vector<Token>(
                                                       all.begin() + static_cast<long>(position[bodyStart]),
                                                       all.begin() + static_cast<long>(position[bodyEnd - 1] + 1)))
                                                 : std::string();
    SqliteStatement s(db_, "INSERT OR REPLACE INTO ora_procedure (name, parameters, body) VALUES (?1, ?2, ?3)");
    sqlite3_bind_text(s.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, parameters.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 3, body.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_DONE) throw DatabaseError(oracleMessage(sqlite3_errmsg(db_)));
}

// BEGIN name(arg, ...); END; (or CALL/EXEC name(...)) - the arguments are evaluated in one SELECT,
// then the procedure's statements run with them bound by parameter name.
void EmbeddedSession::callProcedure(const std::string& sql, const NamedParams& params) {
    const auto t = significantTokens(sql);
    const std::size_t nameEnd = qualifiedEnd(t, 1);
    const std::string name = qualifiedName(std::vector<Token>(t.begin() + 1, t.begin() + static_cast<long>(nameEnd)));
    checkExecute(name);
    std::string arguments;
    std::size_t i = nameEnd;
    if (i < t.size() && t[i].is("(")) {
        int depth = 0;
        for (; i < t.size(); ++i) {
            if (t[i].is("(")) ++depth;
            if (t[i].is(")") && --depth == 0) break;
            if (i > nameEnd) arguments += t[i].text + " ";
        }
    }
    SqliteStatement q(db_, "SELECT parameters, body FROM ora_procedure WHERE name = ?1");
    sqlite3_bind_text(q.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(q.get()) != SQLITE_ROW)
        throw DatabaseError("ORA-06550: PLS-00201: identifier '" + name + "' must be declared");
    const std::string parameters = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0));
    const std::string body = reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 1));
    // Ends the lookup's read transaction: a body that writes must start a
    // write transaction of its own (which waits for other writers) instead
    // of upgrading a read snapshot that another session may have outdated.
    sqlite3_reset(q.get());

    std::vector<std::string> names;
    for (std::size_t p = 0; !parameters.empty() && p != std::string::npos;) {
        const auto comma = parameters.find(',', p);
        names.push_back(parameters.substr(p, comma == std::string::npos ? comma : comma - p));
        p = comma == std::string::npos ? comma : comma + 1;
    }
    NamedParams bound;
    if (!arguments.empty()) {
        const ResultSet values = runTranslated("SELECT " + arguments + " FROM DUAL", params).rows;
        if (values.columns.size() != names.size())
            throw DatabaseError("ORA-06550: PLS-00306: wrong number or types of arguments in call to '" + name + "'");
        for (std::size_t k = 0; k < names.size(); ++k) bound.emplace_back(names[k], values.rows.at(0)[k]);
    } else if (!names.empty()) {
        throw DatabaseError("ORA-06550: PLS-00306: wrong number or types of arguments in call to '" + name + "'");
    }
    // Definer's rights: the body runs with its owner's privileges, not the caller's.
    struct Restore {
        bool& flag;
        bool before;
        ~Restore() { flag = before; }
    } restore{definerRights_, std::exchange(definerRights_, true)};
    for (const auto& statement : splitScript(body)) run(statement, bound);
}

}  // namespace molvanta::db
