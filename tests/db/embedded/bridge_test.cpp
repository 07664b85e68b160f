// The Oracle-dialect bridge of the embedded engine: each construct against
// what Oracle answers for the same statement and data.
#include "db/database_errors.h"
#include "sandbox/demo_erp.h"
#include "tests/db/rows_text.h"

#include <gtest/gtest.h>

namespace molvanta::db::test {
namespace {

using sandbox::DemoErp;

// Tables of the test's own, in schemas the ERP schema does not use.
const char* const fixtureData = R"(
CREATE TABLE vorteq_pec.pessoa (id NUMBER(10), nome VARCHAR2(50), id_cidade NUMBER(10), tipo VARCHAR2(1),
                                nascimento DATE, peso NUMBER(12,2), foto BLOB, fator FLOAT);
INSERT INTO vorteq_pec.pessoa (id, nome, id_cidade, tipo, nascimento, peso, fator)
VALUES (1, 'Ana', 10, 'F', TO_DATE('05/01/1990 13:45:10', 'DD/MM/YYYY HH24:MI:SS'), 70.25, 0.5);
INSERT INTO vorteq_pec.pessoa (id, nome, id_cidade, tipo, nascimento, peso) VALUES (2, 'Bruno', 20, 'J', DATE '1985-12-31', 80.5);
INSERT INTO vorteq_pec.pessoa (id, nome, id_cidade, tipo) VALUES (3, 'Caio', NULL, 'F');
CREATE TABLE teste.cidade (id_cidade NUMBER(10), nome VARCHAR2(50), id_estado NUMBER(10), ativa VARCHAR2(1));
INSERT INTO teste.cidade VALUES (10, 'Cuiaba', 100, 'S');
INSERT INTO teste.cidade VALUES (20, 'Sinop', 200, 'N');
CREATE TABLE teste.estado (id_estado NUMBER(10), sigla VARCHAR2(2));
INSERT INTO teste.estado VALUES (100, 'MT');
CREATE SEQUENCE vorteq_mat.sq_teste START WITH 5 INCREMENT BY 1;
CREATE SEQUENCE vorteq_mat.sq_rotulo;
)";

// All tests share one database built once per suite. Each test gets its own owner session, but
// rows and sequence values written by one test stay visible to the tests that run after it.
class BridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Rows::None asks for the demo ERP without its sample rows. The fixture tables are then
        // loaded through a temporary owner session that closes as soon as the script finishes.
        database = std::make_unique<DemoErp>(DemoErp::Rows::None);
        database->owner()->runScript(fixtureData, {});
    }
    // Resetting here frees the suite's database when its last test ends, instead of at static
    // destruction.
    static void TearDownTestSuite() { database.reset(); }
    void SetUp() override { session = database->owner(); }

    // Runs one query in this test's session and returns its rowsText, so a case compares a single
    // string such as Ana|Cuiaba;Bruno|Sinop.
    std::string rows(const std::string& sql, const NamedParams& params = {}) {
        return rowsText(session->query(sql, params));
    }

    static std::unique_ptr<DemoErp> database;
    std::unique_ptr<EmbeddedSession> session;
};

std::unique_ptr<DemoErp> BridgeTest::database;

// One statement and the rowsText it must produce.
struct Case {
    const char* sql;
    const char* expected;
};

// Checks every case even after one fails. SCOPED_TRACE prints the SQL with any failure, and an
// exception from one case becomes a failure instead of ending the test.
void expectCases(const std::vector<Case>& cases,
                 const std::function<std::string(const std::string&)>& run) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            EXPECT_EQ(run(c.sql), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(BridgeTest, FunctionsAnswerAsOracle) {
    const std::vector<Case> cases = {
        {"SELECT NVL(NULL, 'a'), NVL('x', 'a') FROM DUAL", "a|x"},
        {"SELECT DECODE('KG', 'KG', 1, 2), DECODE(NULL, NULL, 'n', 'x'), DECODE(3, 1, 'a', 'z'), DECODE(3, 1, 'a') FROM DUAL",
         "1|n|z|~"},
        {"SELECT TO_CHAR(DECODE(1, 1, 0, 1)) FROM DUAL", "0"},
        {"SELECT TO_CHAR(nascimento, 'DD/MM/YYYY HH24:MI:SS'), TO_CHAR(nascimento, 'YYYY-MM-DD') FROM vorteq_pec.pessoa WHERE id = 1",
         "05/01/1990 13:45:10|1990-01-05"},
        {"SELECT TO_CHAR(12.5), TO_CHAR(0.25), TO_CHAR(-0.5), TO_CHAR(100), TO_CHAR(id) FROM vorteq_pec.pessoa WHERE id = 2",
         "12.5|.25|-.5|100|2"},
        {"SELECT TRUNC(nascimento), TRUNC(nascimento, 'MM'), TRUNC(12.78), TRUNC(-12.78, 1) FROM vorteq_pec.pessoa WHERE id = 1",
         "1990-01-05|1990-01-01|12|-12.7"},
        {"SELECT LPAD('7', 3, '0'), LPAD('12345', 3), LPAD('x', 3), LPAD(5, 2, '0') FROM DUAL", "007|123|  x|05"},
        {"SELECT INSTR('http://host:8080/p', ':', 1, 2), INSTR('abcabc', 'b', -1), INSTR('abc', 'z'), INSTR('aaa', 'a', 2, 2) FROM DUAL",
         "12|5|0|3"},
        {"SELECT SUBSTR('abcdef', 0, 2), SUBSTR('abcdef', -3), SUBSTR('abcdef', 3), SUBSTR('abc', 5), SUBSTR('abc', 2, 0) FROM DUAL",
         "ab|def|cdef|~|~"},
        // The client's port expression: after the second colon, or the whole URL.
        {"SELECT SUBSTR(u, INSTR(u, ':', 1, 2) + 1, LENGTH(u)) FROM (SELECT 'https://h:8443/api' u FROM DUAL UNION ALL SELECT 'https://h/api' FROM DUAL)",
         "8443/api;https://h/api"},
        {"SELECT UPPER('ação'), LOWER('ÇÃO'), TRIM('  x  '), NVL(TRIM('   '), 'vazio') FROM DUAL", "AÇÃO|ção|x|vazio"},
        {"SELECT ROUND(2.675, 2), 7 / 2, ROUND(7 / 2), MOD(7, 3) FROM DUAL", "2.68|3.5|4|1"},
        {"SELECT VORTEQ.FORMATA_CPF(vorteq.so_numero('123.456.789-01')), vorteq.formata_cpf('1234567890') FROM DUAL",
         "123.456.789-01|012.345.678-90"},
        {"SELECT VORTEQ.FORMATA_CNPJ('12345678000195'), vorteq.so_numero('12.345/6-7') FROM DUAL", "12.345.678/0001-95|1234567"},
        {"SELECT CASE WHEN length(nvl(NULL, '12345678000195')) > 14 THEN 'cnpj' ELSE 'cpf' END FROM DUAL", "cpf"},
        {"SELECT 'a' || NULL || 'b', NULL || NULL, p.nome || ' (' || p.tipo || ')' FROM vorteq_pec.pessoa p WHERE p.id = 1",
         "ab|~|Ana (F)"},
        {"SELECT NVL(nascimento, NULL) || TO_CHAR(id) || (CASE WHEN id > 5 THEN 'x' END) || 'y' FROM vorteq_pec.pessoa WHERE id = 3",
         "3y"},
        {"SELECT nome FROM vorteq_pec.pessoa WHERE id = 2 FOR UPDATE", "Bruno"},
        {"SELECT TO_CHAR(1234.5, 'FM9G990D00'), TO_CHAR(-0.5, '990.99'), TO_CHAR(7, '000'), TO_CHAR(1.5, 'FM990.99'), "
         "TO_CHAR(123, '99'), TO_CHAR(5, '999') FROM DUAL",
         "1,234.50|  -0.50| 007|1.5|###|   5"},
        {"SELECT DATE '2024-02-28' + 1, TRUNC(nascimento) - 1, DATE '2024-03-01' - DATE '2024-02-01', nascimento + 0.5, 0.1 + 0.2, 2 - -1 "
         "FROM vorteq_pec.pessoa WHERE id = 1",
         "2024-02-29|1990-01-04|29|1990-01-06 01:45:10|0.3|3"},
        {"SELECT EXTRACT(YEAR FROM nascimento), EXTRACT(month FROM nascimento) FROM vorteq_pec.pessoa WHERE id = 1", "1990|1"},
        {"SELECT GREATEST(3, 10, 2), LEAST('b', 'a'), GREATEST(1, NULL), INITCAP('joão da SILVA') FROM DUAL",
         "10|a|~|João Da Silva"},
        {"SELECT ADD_MONTHS(DATE '2024-01-31', 1), ADD_MONTHS(DATE '2024-02-29', 12), LAST_DAY(DATE '2023-02-10') FROM DUAL",
         "2024-02-29|2025-02-28|2023-02-28"},
    };
    // The lambda captures this so each case runs through rows() in the fixture's session.
    expectCases(cases, [&](const std::string& sql) { return rows(sql); });
}

TEST_F(BridgeTest, OuterJoinsBecomeLeftJoinsInEveryQueryBlock) {
    // (+) marks the optional table on either side of =. Caio's NULL id_cidade matches no city, so
    // his row keeps a NULL city. The two ativa cases differ only in (+): without it, rows whose
    // city is missing or inactive are dropped after the join, leaving only Ana.
    const std::vector<Case> cases = {
        {"SELECT p.nome, c.nome FROM vorteq_pec.pessoa p, teste.cidade c WHERE p.id_cidade = c.id_cidade(+) ORDER BY p.id",
         "Ana|Cuiaba;Bruno|Sinop;Caio|~"},
        {"SELECT p.nome, c.nome FROM vorteq_pec.pessoa p, teste.cidade c WHERE c.id_cidade (+) = p.id_cidade ORDER BY p.id",
         "Ana|Cuiaba;Bruno|Sinop;Caio|~"},
        // A constant condition on the optional side filters the join, not the rows.
        {"SELECT p.nome, c.nome FROM vorteq_pec.pessoa p, teste.cidade c WHERE p.id_cidade = c.id_cidade(+) AND c.ativa(+) = 'S' ORDER BY p.id",
         "Ana|Cuiaba;Bruno|~;Caio|~"},
        {"SELECT p.nome, c.nome FROM vorteq_pec.pessoa p, teste.cidade c WHERE p.id_cidade = c.id_cidade(+) AND c.ativa = 'S'",
         "Ana|Cuiaba"},
        // A chain of optional tables, listed before the table they hang from.
        {"SELECT p.nome, e.sigla FROM teste.estado e, teste.cidade c, vorteq_pec.pessoa p "
         "WHERE c.id_estado = e.id_estado(+) AND p.id_cidade = c.id_cidade(+) ORDER BY p.id",
         "Ana|MT;Bruno|~;Caio|~"},
        {"SELECT q.nome, q.cidade FROM (SELECT p.id, p.nome, c.nome cidade FROM vorteq_pec.pessoa p, teste.cidade c "
         "WHERE p.id_cidade = c.id_cidade(+)) q WHERE q.id = 3",
         "Caio|~"},
        {"SELECT p.nome, c.nome FROM vorteq_pec.pessoa p, teste.cidade c WHERE p.id_cidade = c.id_cidade(+) AND p.id = 3 "
         "UNION ALL SELECT c.nome, e.sigla FROM teste.cidade c, teste.estado e WHERE c.id_estado = e.id_estado(+) AND c.id_cidade = 20",
         "Caio|~;Sinop|~"},
        {"SELECT p.nome, x.total FROM vorteq_pec.pessoa p, (SELECT id_cidade, COUNT(*) total FROM vorteq_pec.pessoa GROUP BY id_cidade) x "
         "WHERE x.id_cidade(+) = p.id_cidade AND p.id = 3",
         "Caio|~"},
        {"SELECT p.nome FROM vorteq_pec.pessoa p WHERE EXISTS (SELECT 1 FROM teste.cidade c, teste.estado e "
         "WHERE c.id_estado = e.id_estado(+) AND c.id_cidade = p.id_cidade AND e.sigla IS NULL)",
         "Bruno"},
        {"SELECT p.nome FROM vorteq_pec.pessoa p, teste.cidade c WHERE p.id_cidade = c.id_cidade(+) AND p.id BETWEEN 2 AND 3 ORDER BY 1",
         "Bruno;Caio"},
    };
    expectCases(cases, [&](const std::string& sql) { return rows(sql); });
}

// The bridge must refuse (+) under OR with a DatabaseError instead of running the query.
TEST_F(BridgeTest, OuterJoinInsideAnOrIsRefused) {
    EXPECT_THROW(rows("SELECT 1 FROM vorteq_pec.pessoa p, teste.cidade c WHERE p.id_cidade = c.id_cidade(+) OR p.id = 1"),
                 DatabaseError);
}

TEST_F(BridgeTest, RownumLimitsTheRowsOfItsBlock) {
    // ROWNUM limits the block it appears in. The filter tipo = 'J' applies before ROWNUM = 1 picks
    // Bruno. The counts show the limit working inside a subquery and inside parentheses. In the
    // UNION ALL only the first branch is cut to one row.
    const std::vector<Case> cases = {
        {"SELECT nome FROM vorteq_pec.pessoa WHERE ROWNUM = 1 AND tipo = 'J'", "Bruno"},
        {"SELECT COUNT(*) FROM (SELECT nome FROM vorteq_pec.pessoa WHERE ROWNUM <= 2)", "2"},
        {"SELECT COUNT(*) FROM (SELECT nome FROM vorteq_pec.pessoa WHERE tipo = 'F' AND (rownum = 1))", "1"},
        {"SELECT nome FROM vorteq_pec.pessoa WHERE tipo = 'F' AND ROWNUM = 1 UNION ALL SELECT nome FROM vorteq_pec.pessoa WHERE id = 2",
         "Ana;Bruno"},
    };
    expectCases(cases, [&](const std::string& sql) { return rows(sql); });
}

TEST_F(BridgeTest, SequencesGiveNewValuesAndUnknownOnesFail) {
    // sq_teste starts with 5, so the first NEXTVAL is 5 and the second 6. CURRVAL repeats 6
    // without advancing, and an unqualified, differently cased name reaches the same sequence.
    // These values hold only while no other test of the suite draws on sq_teste.
    EXPECT_EQ(rows("SELECT vorteq_mat.sq_teste.NEXTVAL SEQUENCIAL FROM DUAL"), "5");
    EXPECT_EQ(rows("SELECT VORTEQ_MAT.SQ_TESTE.nextval FROM DUAL"), "6");
    EXPECT_EQ(rows("SELECT sq_teste.CURRVAL FROM DUAL"), "6");
    EXPECT_EQ(rows("SELECT sq_teste.NEXTVAL FROM DUAL"), "7");
    // FAIL() ends the test if the unknown sequence is accepted; otherwise the message must carry
    // the ORA-02289 code.
    try {
        rows("SELECT vorteq_mat.sq_nada.NEXTVAL SEQUENCIAL FROM DUAL");
        FAIL() << "an unknown sequence must fail";
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("ORA-02289"), std::string::npos) << e.what();
    }
}

TEST_F(BridgeTest, EmptyStringIsNull) {
    // Empty text is NULL whether written as a literal, bound as a parameter or inserted. The bound
    // key texto matching :TEXTO shows parameter names match regardless of case.
    EXPECT_EQ(rows("SELECT NVL('', 'vazio'), COUNT(*) FROM DUAL WHERE '' IS NULL"), "vazio|1");
    EXPECT_EQ(rows("SELECT NVL(:TEXTO, 'vazio') FROM DUAL", {{"texto", std::string()}}), "vazio");
    session->execute("INSERT INTO teste.estado (id_estado, sigla) VALUES (900, :SIGLA)", {{"SIGLA", std::string()}});
    EXPECT_EQ(rows("SELECT COUNT(*) FROM teste.estado WHERE id_estado = 900 AND sigla IS NULL"), "1");
    // Removes the inserted row, since the database is shared with the other tests.
    session->execute("DELETE FROM teste.estado WHERE id_estado = 900", {});
}

TEST_F(BridgeTest, LabelsAreUpperCaseUnlessQuoted) {
    // Unquoted names and aliases come back upper-cased, and a quoted alias keeps its case. An
    // expression without an alias is labelled by its upper-cased text with spaces removed, so
    // NVL(p.tipo, 'x') becomes NVL(P.TIPO,'X'), even inside the literal.
    const auto result = session->query(
        "SELECT p.nome, p.nome \"nomeCompleto\", 1 tipo, NVL(p.tipo, 'x'), p.id Id FROM VORTEQ_PEC.Pessoa p WHERE p.id = :Id",
        {{"ID", std::int64_t{1}}});
    std::vector<std::string> labels;
    for (const auto& c : result.columns) labels.push_back(c.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"NOME", "nomeCompleto", "TIPO", "NVL(P.TIPO,'X')", "ID"}));
    // A sequence call is labelled NEXTVAL alone, without schema or sequence name.
    const auto derived = session->query("SELECT 7 / 2, vorteq_mat.sq_rotulo.NEXTVAL, 'a' || 'b', COUNT(*) FROM DUAL", {});
    labels.clear();
    for (const auto& c : derived.columns) labels.push_back(c.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"7/2", "NEXTVAL", "'A'||'B'", "COUNT(*)"}));
    EXPECT_EQ(rowsText(result), "Ana|Ana|1|F|1");
}

TEST_F(BridgeTest, DatesCompareWithBoundDatesAndText) {
    // A bound DateTime and ISO text both compare with a DATE column. Bruno's date was stored at
    // midnight, so it equals DateTime{1985, 12, 31}.
    EXPECT_EQ(rows("SELECT nome FROM vorteq_pec.pessoa WHERE nascimento = :D", {{"D", DateTime{1985, 12, 31}}}), "Bruno");
    EXPECT_EQ(rows("SELECT nome FROM vorteq_pec.pessoa WHERE nascimento = :D", {{"D", std::string("1985-12-31")}}), "Bruno");
    EXPECT_EQ(rows("SELECT nome FROM vorteq_pec.pessoa WHERE TRUNC(nascimento) = :D", {{"D", DateTime{1990, 1, 5}}}), "Ana");
    // Ana was born at 13:45:10, later than 13:00 that same day, so only she matches.
    EXPECT_EQ(rows("SELECT nome FROM vorteq_pec.pessoa WHERE nascimento > :D", {{"D", DateTime{1990, 1, 5, 13, 0, 0}}}), "Ana");
    // Caio has no birth date and NULL never compares true, so only two of the three rows count.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM vorteq_pec.pessoa WHERE nascimento < SYSDATE"), "2");
}

TEST_F(BridgeTest, ColumnsAreTypedAndDecimalsKeepTheirDigits) {
    // Row 3 gets a three-byte blob holding a zero byte and a decimal with a trailing zero. The
    // update is not undone, so later tests see these values.
    session->execute("UPDATE vorteq_pec.pessoa p SET p.foto = :FOTO, p.peso = :PESO WHERE p.id = 3",
                     {{"FOTO", Binary{std::string("\x00\x01\xff", 3)}}, {"PESO", Decimal{"1234.10"}}});
    const auto result = session->query(
        "SELECT id, nome, nascimento, peso, foto, fator, COUNT(*) OVER () n, 0.1 + 0.2 soma FROM vorteq_pec.pessoa ORDER BY id", {});
    std::vector<FieldType> types;
    for (const auto& c : result.columns) types.push_back(c.type);
    // NUMBER(10) comes back as Integer, NUMBER(12,2) as Decimal and FLOAT as Float. The analytic
    // count and the sum of two literals come back as Decimal.
    EXPECT_EQ(types, (std::vector<FieldType>{FieldType::Integer, FieldType::Text, FieldType::DateTime, FieldType::Decimal,
                                             FieldType::Binary, FieldType::Float, FieldType::Decimal, FieldType::Decimal}));
    EXPECT_EQ(std::get<DateTime>(result.rows[0][2]), (DateTime{1990, 1, 5, 13, 45, 10, 0}));
    EXPECT_EQ(std::get<Decimal>(result.rows[0][3]).digits, "70.25");
    // The trailing zero of 1234.10 is dropped, while 0.1 + 0.2 gives exactly 0.3.
    EXPECT_EQ(std::get<Decimal>(result.rows[2][3]).digits, "1234.1");
    EXPECT_EQ(std::get<Binary>(result.rows[2][4]).bytes, std::string("\x00\x01\xff", 3));
    EXPECT_EQ(std::get<Decimal>(result.rows[0][7]).digits, "0.3");
}

TEST_F(BridgeTest, UpdateAndDeleteAcceptTableAliases) {
    // Aliased UPDATE works, the id bound as text 20 matches the numeric column, and execute
    // returns the number of rows changed.
    EXPECT_EQ(session->execute("UPDATE TESTE.CIDADE C SET C.ATIVA = 'X' WHERE C.ID_CIDADE = :ID", {{"ID", std::string("20")}}), 1);
    EXPECT_EQ(rows("SELECT ativa FROM teste.cidade WHERE id_cidade = 20"), "X");
    // Puts ativa back to N so the shared data is as the fixture loaded it.
    EXPECT_EQ(session->execute("UPDATE teste.cidade SET ativa = 'N' WHERE id_cidade = 20", {}), 1);
    // A DELETE that matches nothing returns 0 rather than failing.
    EXPECT_EQ(session->execute("DELETE FROM teste.cidade c WHERE c.id_cidade = 999", {}), 0);
}

TEST_F(BridgeTest, MalformedStatementsFailWithADatabaseError) {
    // Each statement is incomplete or invalid, such as a CASE without END, a quoted lowercase name
    // that matches no column, or (+) on both sides of one condition. Each must surface as a
    // DatabaseError rather than any other exception.
    for (const char* sql : {"BEGIN", "CALL", "CREATE SEQUENCE", "SELECT (", "SELECT CASE WHEN 1 = 1 THEN 2 FROM DUAL",
                            "SET ROLE", "SELECT 1 + FROM DUAL", "SELECT \"nada\" FROM DUAL", "UPDATE", "SELECT EXTRACT(",
                            "SELECT * FROM DUAL d, DUAL e WHERE d.dummy(+) = e.dummy(+)"})
        EXPECT_THROW(rows(sql), DatabaseError) << sql;
}

TEST_F(BridgeTest, MissingParameterAndUnknownTableAreOracleErrors) {
    // An unbound :NADA must fail rather than read as NULL, and the unknown table must report the
    // ORA-00942 code.
    EXPECT_THROW(rows("SELECT :NADA FROM DUAL"), DatabaseError);
    try {
        rows("SELECT * FROM vorteq_pec.nao_existe");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("ORA-00942"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace molvanta::db::test
