// What Oracle refuses at the write, the embedded engine refuses with the
// same text; what Oracle changes (rounding, padding, whole seconds), it
// changes the same way. A refused write leaves the row as it was.
#include "sandbox/demo_erp.h"
#include "tests/db/rows_text.h"

#include "db/database_errors.h"

#include <gtest/gtest.h>

#include <fstream>

namespace molvanta::db::test {
namespace {

using sandbox::DemoErp;

// Folds success and failure into one string: the action's own result, or the DatabaseError
// message. A case can thus expect either, while other exceptions still propagate.
std::string outcomeOf(const std::function<std::string()>& action) {
    try {
        return action();
    } catch (const DatabaseError& e) {
        return e.what();
    }
}

// Builds the ORA-12899 text for a column of VORTEQ_X.REGRA; tooLarge("V", 11, 10) ends with column
// "V" (actual: 11, maximum: 10).
std::string tooLarge(const char* column, int actual, int maximum) {
    return std::string("ORA-12899: value too large for column \"VORTEQ_X\".\"REGRA\".\"") + column +
           "\" (actual: " + std::to_string(actual) + ", maximum: " + std::to_string(maximum) + ")";
}

// Full expected messages, compared whole against the engine's error text.
const std::string precision = "ORA-01438: value larger than specified precision allowed for this column";
const std::string invalidNumber = "ORA-01722: invalid number";

// Repeats s n times; a count of zero or less gives empty text.
std::string times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

struct Case {
    std::string write;  // run first, on the row with id 1
    NamedParams params;
    std::string error;  // the write's error; empty when it must succeed
    std::string read;   // then this query's rows (or its error)
    // Expected read outcome: the query's rowsText, or its error text when the read itself must
    // fail.
    std::string rows;
};

TEST(ColumnRules, WritesAreHeldToTheDeclaredColumnTypes) {
    DemoErp db(DemoErp::Rows::None);
    auto session = db.owner();
    // The VARCHAR2 variants and CHAR(3) cover the length rules. n4m2 has a negative scale, so it
    // rounds to hundreds.
    session->execute(R"(CREATE TABLE vorteq_x.regra (
        id NUMBER(10), v VARCHAR2(10), vb VARCHAR2(10 BYTE), vc VARCHAR2(10 CHAR), c CHAR(3),
        n52 NUMBER(5,2), n3 NUMBER(3), n4m2 NUMBER(4,-2), n NUMBER, d DATE, ts TIMESTAMP, texto CLOB))",
                     {});
    // á takes two bytes in UTF-8, so this text has only 6 characters. That is too long for a
    // byte-limited VARCHAR2(10) yet fits VARCHAR2(10 CHAR).
    const std::string six = times("á", 6);  // 12 bytes
    // DATE drops the 345 milliseconds; TIMESTAMP keeps them.
    const DateTime withMilliseconds{2024, 5, 10, 10, 11, 12, 345};
    // A refused write is checked by reading the seed values back unchanged: v is x, n52 is 1.5, n
    // is 7. For NUMBER(5,2), 999.994 rounds to 999.99, but 999.995 rounds to 1000.00, whose four
    // integer digits exceed the three allowed. NUMBER(4,-2) stores 1250 as 1300, and NUMBER(3)
    // stores -999.4 as -999.
    const Case cases[] = {
        // VARCHAR2: bytes by default, characters when declared so.
        {"UPDATE vorteq_x.regra SET v = '1234567890'", {}, "", "SELECT v FROM vorteq_x.regra", "1234567890"},
        {"UPDATE vorteq_x.regra SET v = '12345678901'", {}, tooLarge("V", 11, 10), "SELECT v FROM vorteq_x.regra", "x"},
        {"UPDATE vorteq_x.regra SET v = :V", {{"V", six}}, tooLarge("V", 12, 10), "SELECT v FROM vorteq_x.regra", "x"},
        {"INSERT INTO vorteq_x.regra (id, vb) VALUES (2, '" + six + "')", {}, tooLarge("VB", 12, 10),
         "SELECT COUNT(*) FROM vorteq_x.regra", "1"},
        {"INSERT INTO vorteq_x.regra (id, vc) VALUES (2, :V)", {{"V", times("á", 10)}}, "",
         "SELECT LENGTHB(vc) FROM vorteq_x.regra WHERE id = 2", "20"},
        {"UPDATE vorteq_x.regra SET vc = :V", {{"V", times("á", 11)}}, tooLarge("VC", 11, 10),
         "SELECT vc FROM vorteq_x.regra", "~"},
        {"UPDATE vorteq_x.regra SET v = 12345678901", {}, tooLarge("V", 11, 10), "SELECT v FROM vorteq_x.regra", "x"},
        // CHAR: blank-padded when stored and when compared.
        {"UPDATE vorteq_x.regra SET c = 'AB'", {}, "", "SELECT '[' || c || ']' FROM vorteq_x.regra", "[AB ]"},
        {"UPDATE vorteq_x.regra SET c = :C", {{"C", std::string("AB")}}, "",
         "SELECT COUNT(*) FROM vorteq_x.regra WHERE c = 'AB' AND 'AB ' = c AND c <> 'ABC'", "1"},
        {"UPDATE vorteq_x.regra SET c = 'ABCD'", {}, tooLarge("C", 4, 3), "SELECT c FROM vorteq_x.regra", "x  "},
        // NUMBER(p,s): rounded half away from zero at the scale, then held to the precision.
        {"UPDATE vorteq_x.regra SET n52 = 1.234", {}, "", "SELECT n52 FROM vorteq_x.regra", "1.23"},
        {"UPDATE vorteq_x.regra SET n52 = -1.005", {}, "", "SELECT n52 FROM vorteq_x.regra", "-1.01"},
        {"UPDATE vorteq_x.regra SET n52 = :N", {{"N", Decimal{"999.994"}}}, "", "SELECT n52 FROM vorteq_x.regra",
         "999.99"},
        {"UPDATE vorteq_x.regra SET n52 = :N", {{"N", 999.995}}, precision, "SELECT n52 FROM vorteq_x.regra", "1.5"},
        {"UPDATE vorteq_x.regra SET n52 = 1234.5", {}, precision, "SELECT n52 FROM vorteq_x.regra", "1.5"},
        {"INSERT INTO vorteq_x.regra (id, n3) VALUES (2, 1000)", {}, precision, "SELECT COUNT(*) FROM vorteq_x.regra", "1"},
        {"UPDATE vorteq_x.regra SET n3 = -999.4", {}, "", "SELECT n3 FROM vorteq_x.regra", "-999"},
        {"UPDATE vorteq_x.regra SET n4m2 = 1250", {}, "", "SELECT n4m2 FROM vorteq_x.regra", "1300"},
        // Text that is no number is refused at the write, bound or literal, INSERT or UPDATE.
        {"UPDATE vorteq_x.regra SET id = :ID", {{"ID", std::string("A1")}}, invalidNumber,
         "SELECT id FROM vorteq_x.regra", "1"},
        {"UPDATE vorteq_x.regra SET n = 'abc'", {}, invalidNumber, "SELECT n FROM vorteq_x.regra", "7"},
        {"INSERT INTO vorteq_x.regra (id, n) VALUES (2, :N)", {{"N", std::string("M1")}}, invalidNumber,
         "SELECT COUNT(*) FROM vorteq_x.regra", "1"},
        {"INSERT INTO vorteq_x.regra (id, n) VALUES ('B2', 1)", {}, invalidNumber, "SELECT COUNT(*) FROM vorteq_x.regra", "1"},
        {"UPDATE vorteq_x.regra SET n = :N", {{"N", std::string(" 42 ")}}, "", "SELECT n + 1 FROM vorteq_x.regra", "43"},
        {"UPDATE vorteq_x.regra SET n = 1.23456789", {}, "", "SELECT n FROM vorteq_x.regra", "1.23456789"},
        // A statement that fails on its second row leaves its first unwritten too.
        {"INSERT INTO vorteq_x.regra (id, v) SELECT 2, 'ok' FROM DUAL UNION ALL SELECT 3, '12345678901' FROM DUAL", {},
         tooLarge("V", 11, 10), "SELECT COUNT(*) FROM vorteq_x.regra", "1"},
        // DATE keeps whole seconds; TIMESTAMP its fraction.
        {"UPDATE vorteq_x.regra SET d = :D, ts = :D", {{"D", withMilliseconds}}, "", "SELECT d, ts FROM vorteq_x.regra",
         "2024-05-10 10:11:12|2024-05-10 10:11:12.345"},
        {"UPDATE vorteq_x.regra SET d = '2024-05-10 10:11:12.999'", {}, "",
         "SELECT COUNT(*) FROM vorteq_x.regra WHERE d = TO_DATE('10/05/2024 10:11:12', 'DD/MM/YYYY HH24:MI:SS')", "1"},
        // Through the log procedure as through a plain INSERT.
        {"BEGIN vorteq_mat.pkg_integracao_log.inserir_log(1, 'X', :CHAVE, 'Executada', '{}', '{}', NULL, 0, 0); END;",
         {{"CHAVE", std::string(501, '7')}},
         "ORA-12899: value too large for column \"VORTEQ_MAT\".\"INTEGRACAO_LOG\".\"CHAVE\" (actual: 501, maximum: 500)",
         "SELECT COUNT(*) FROM vorteq_mat.integracao_log", "0"},
        // Unlimited types are left alone.
        {"UPDATE vorteq_x.regra SET texto = :T", {{"T", std::string(5000, 'x')}}, "",
         "SELECT LENGTH(texto) FROM vorteq_x.regra", "5000"},
        // Functions and statements as Oracle has them.
        {"", {}, "", "SELECT LENGTHB('ação'), LENGTH('ação'), LENGTHB(12.5), LENGTHB(NULL) FROM DUAL", "6|4|4|~"},
        {"", {}, "", "SELECT CHR(65) || CHR(50089) || CHR(14844588), CHR(NULL) FROM DUAL", "Aé€|~"},
        {"", {}, "",
         "SELECT TO_TIMESTAMP('2024-05-10 10:11:12.123456', 'YYYY-MM-DD HH24:MI:SS.FF'), "
         "TO_TIMESTAMP('10/05/2024 10:11:12,5', 'DD/MM/YYYY HH24:MI:SS,FF'), TO_DATE('2024-05-10 10:11:12.5') FROM DUAL",
         "2024-05-10 10:11:12.123|2024-05-10 10:11:12.500|2024-05-10 10:11:12"},
        {"DROP SEQUENCE vorteq_mat.sq_integracao_log", {}, "", "SELECT vorteq_mat.sq_integracao_log.NEXTVAL FROM DUAL",
         "ORA-02289: sequence does not exist"},
        {"DROP SEQUENCE vorteq_mat.sq_integracao_log", {}, "ORA-02289: sequence does not exist", "SELECT 1 FROM DUAL", "1"},
    };
    // Each case starts from a single seed row, so it sees only its own write. DROP SEQUENCE is not
    // undone by this reset, so the second DROP case relies on running after the first.
    for (const auto& c : cases) {
        session->execute("DELETE FROM vorteq_x.regra", {});
        // These seed values are what the read after a refused write expects; c = 'x' is stored as
        // x padded with two blanks.
        session->execute("INSERT INTO vorteq_x.regra (id, v, c, n52, n) VALUES (1, 'x', 'x', 1.5, 7)", {});
        // Cases with no write only run their read. A successful write yields empty text, matching
        // an empty expected error.
        const std::string error = c.write.empty() ? "" : outcomeOf([&] {
            session->execute(c.write, c.params);
            return std::string();
        });
        EXPECT_EQ(error, c.error) << c.write;
        // The read also goes through outcomeOf, so an expected read error such as the dropped
        // sequence's ORA-02289 is compared as text.
        EXPECT_EQ(outcomeOf([&] { return rowsText(session->query(c.read, {})); }), c.rows) << c.write << " / " << c.read;
    }
}

// A new database's scripts run before its rules go on; the rows they wrote
// are held to the rules all the same.
TEST(ColumnRules, RowsWrittenWhileADatabaseIsCreatedAreHeldToThem) {
    DemoErp db(DemoErp::Rows::None);
    // A schema folder of this test's own inside the demo's folder, holding one table script and
    // one sample script.
    const auto schema = db.folder() / "schema";
    std::filesystem::create_directories(schema);
    std::ofstream(schema / "01_tabela.sql") << "CREATE TABLE vorteq_x.a (id NUMBER(5,2), nome VARCHAR2(3));\n";
    std::ofstream(schema / "01_tabela.sample.sql") << "INSERT INTO vorteq_x.a VALUES (1.234, 'abc');\n";
    // With withSample true the sample script runs too. Its 1.234 still comes back rounded to 1.23,
    // so the NUMBER(5,2) rule reached rows written during creation.
    createEmbeddedDatabase(db.folder(), "REGRAS", schema, true, {});
    auto created = EmbeddedSession::openAsOwner(embeddedDatabaseFile(db.folder(), "REGRAS"));
    EXPECT_EQ(rowsText(created->query("SELECT id, nome FROM vorteq_x.a", {})), "1.23|abc");
    EXPECT_EQ(outcomeOf([&] {
                  // After creation the same rule holds for new writes: 'abcd' is four bytes
                  // against VARCHAR2(3).
                  created->execute("INSERT INTO vorteq_x.a VALUES (1, 'abcd')", {});
                  return std::string();
              }),
              "ORA-12899: value too large for column \"VORTEQ_X\".\"A\".\"NOME\" (actual: 4, maximum: 3)");

    // A second sample script, whose row breaks VARCHAR2(3), must make a fresh database creation
    // fail.
    std::ofstream(schema / "02_demais.sample.sql") << "INSERT INTO vorteq_x.a VALUES (2, 'abcd');\n";
    EXPECT_EQ(outcomeOf([&] {
                  createEmbeddedDatabase(db.folder(), "QUEBRADO", schema, true, {});
                  return std::string();
              }),
              "ORA-12899: value too large for column \"VORTEQ_X\".\"A\".\"NOME\" (actual: 4, maximum: 3)");
    // A failed creation must leave no database file behind.
    EXPECT_FALSE(std::filesystem::exists(embeddedDatabaseFile(db.folder(), "QUEBRADO")));
}

}  // namespace
}  // namespace molvanta::db::test
