// The ODBC road, driven through the SQLite ODBC driver: the mechanics are
// the ones the Oracle ODBC driver gets in production.
#include "db/database_errors.h"
#include "db/odbc_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace molvanta::db {
namespace {

const char* const sqliteOdbc = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

class OdbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body when the driver library is missing.
        if (!std::filesystem::exists(sqliteOdbc)) GTEST_SKIP() << "libsqliteodbc is not installed";
        connection = driver.connect(file.string(), "user", "password");
        // One column for each bound type the tests use.
        connection->execute("CREATE TABLE t (txt VARCHAR(50), i INTEGER, f DOUBLE, d NUMERIC(12,2), ts TIMESTAMP, "
                            "b BLOB, big TEXT)",
                            {});
    }
    void TearDown() override {
        // The connection is closed before its file is removed.
        connection.reset();
        std::filesystem::remove(file);
    }

    std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("molvanta_odbc_" + std::to_string(getpid()) + ".sqlite");
    OdbcDriver driver{sqliteOdbc, "Database"};
    std::unique_ptr<DriverConnection> connection;
};

TEST_F(OdbcTest, BindsEveryTypeAndFetchesItTyped) {
    // Quotes, a comment marker and a ":NAO" inside a bound value must reach the table as plain
    // text.
    const std::string text = "ação ';-- :NAO";
    const std::string big(200000, 'z');
    // The bytes begin with a NUL and a 0xfe, so they cannot be handled as a C string.
    const std::string bytes = std::string("\x00\x01\xfe", 3) + std::string(100000, '\x7f');
    // The parameter "i" binds to ":I", so names match without regard to case; execute returns the
    // number of rows changed.
    const long long inserted = connection->execute(
        "INSERT INTO t (txt, i, f, d, ts, b, big) VALUES (:TXT, :I, :F, :D, :TS, :B, :BIG)",
        {{"TXT", text}, {"i", std::int64_t{-42}}, {"F", 2.5}, {"D", Decimal{"1234.56"}},
         {"TS", DateTime{2024, 1, 5, 13, 45, 10, 0}}, {"B", Binary{bytes}}, {"BIG", big}});
    EXPECT_EQ(inserted, 1);

    const auto result = connection->query("SELECT txt, i, f, d, ts, b, big, ':X' literal FROM t WHERE txt = :TXT",
                                          {{"TXT", text}});
    ASSERT_EQ(result.rows.size(), 1u);
    const auto& row = result.rows[0];
    EXPECT_EQ(std::get<std::string>(row[0]), text);
    EXPECT_EQ(std::get<std::int64_t>(row[1]), -42);
    EXPECT_EQ(std::get<double>(row[2]), 2.5);
    EXPECT_EQ(std::get<double>(row[3]), 1234.56);  // SQLite's driver reports NUMERIC as DOUBLE
    EXPECT_EQ(std::get<DateTime>(row[4]), (DateTime{2024, 1, 5, 13, 45, 10, 0}));
    EXPECT_EQ(std::get<Binary>(row[5]).bytes, bytes);
    EXPECT_EQ(std::get<std::string>(row[6]), big);
    // ":X" inside a quoted literal is returned as text and not taken as a parameter.
    EXPECT_EQ(std::get<std::string>(row[7]), ":X");
    // The column label keeps the case it has in the query.
    EXPECT_EQ(result.columns[0].label, "txt");
}

TEST_F(OdbcTest, TransactionsCommitTogetherOrNotAtAll) {
    connection->beginTransaction();
    connection->execute("INSERT INTO t (i) VALUES (1)", {});
    connection->execute("INSERT INTO t (i) VALUES (2)", {});
    connection->rollback();
    connection->beginTransaction();
    connection->execute("INSERT INTO t (i) VALUES (3)", {});
    connection->commit();
    connection->execute("INSERT INTO t (i) VALUES (4)", {});  // each statement commits by itself again

    // A second connection sees only committed rows: 1 and 2 were rolled back, 3 was committed and
    // 4 committed by itself.
    const auto other = driver.connect(file.string(), "user", "password");
    const auto rows = other->query("SELECT i FROM t ORDER BY i", {}).rows;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(std::get<std::int64_t>(rows[0][0]), 3);
    EXPECT_EQ(std::get<std::int64_t>(rows[1][0]), 4);
}

TEST_F(OdbcTest, NullsTravelBothWays) {
    // One empty Value, bound to :A, fills all seven columns with NULL, and each column comes back
    // as std::monostate.
    connection->execute("INSERT INTO t (txt, i, f, d, ts, b, big) VALUES (:A, :A, :A, :A, :A, :A, :A)", {{"A", Value{}}});
    const auto result = connection->query("SELECT txt, i, f, d, ts, b, big FROM t", {});
    ASSERT_EQ(result.rows.size(), 1u);
    for (const auto& v : result.rows[0]) EXPECT_TRUE(std::holds_alternative<std::monostate>(v));
}

TEST_F(OdbcTest, FailuresCarryTheDriverMessage) {
    try {
        // The message carries the driver's own text.
        connection->query("SELECT * FROM nao_existe", {});
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("no such table"), std::string::npos) << e.what();
    }
    // A parameter with no value given is refused.
    EXPECT_THROW(connection->query("SELECT :FALTA", {}), DatabaseError);
    OdbcDriver missing("/nonexistent/libodbc-driver.so");
    try {
        missing.connect("PLANTA", "user", "password");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/libodbc-driver.so"), std::string::npos) << e.what();
        // The message names the library path but must not contain the password given to connect.
        EXPECT_EQ(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }
}

TEST(PositionalParameters, ReplacesNamesOutsideLiteralsQuotedNamesAndComments) {
    struct Case {
        const char *sql, *text;
        std::vector<std::string> names;
    };
    // Each named parameter becomes '?' and its name is listed in order, twice when it appears
    // twice; names inside quoted literals, double-quoted names and both kinds of comments stay as
    // they are; a doubled quote stays inside its literal, and ":=" is not taken as a parameter.
    const Case cases[] = {
        {"SELECT * FROM t WHERE a = :A AND b = :b", "SELECT * FROM t WHERE a = ? AND b = ?", {"A", "b"}},
        {"SELECT ':A', \":B\" FROM t -- :C\nWHERE x = :D /* :E */", "SELECT ':A', \":B\" FROM t -- :C\nWHERE x = ? /* :E */", {"D"}},
        {"UPDATE t SET a = :V WHERE b = :V", "UPDATE t SET a = ? WHERE b = ?", {"V", "V"}},
        {"SELECT 'it''s :X', :Y FROM DUAL", "SELECT 'it''s :X', ? FROM DUAL", {"Y"}},
        {"BEGIN x := :P_1; END;", "BEGIN x := ?; END;", {"P_1"}},
    };
    for (const auto& c : cases) {
        const auto [text, names] = positionalParameters(c.sql);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

}  // namespace
}  // namespace molvanta::db
