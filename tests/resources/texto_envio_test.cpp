/*
 * Tests the helpers that turn one database row into text, using a fake driver that feeds them a
 * single row. FixedResult acts as both driver and connection, so every query on the connection
 * returns the same ResultSet. Linha wraps it in a db::Connection and opens a Query, and each
 * helper reads that query. The tests cover how linhaParaJson names members and writes nulls and
 * numbers, how textoConcatenado lays out and escapes its pairs, how paraAscii strips accents, and
 * how respostaComoObjeto treats empty, malformed and non-object replies.
 */
#include "db/database_errors.h"
#include "resources/texto_envio.h"

#include <gtest/gtest.h>

#include <memory>

namespace molvanta::resources {
namespace {

// A driver whose every query yields one fixed result.
class FixedResult : public db::Driver, public db::DriverConnection {
public:
    explicit FixedResult(db::ResultSet result) : result_(std::move(result)) {}
    std::unique_ptr<db::DriverConnection> connect(const std::string&, const std::string&,
                                                  const std::string&) override {
        // Each connection gets its own FixedResult copied from result_, so any connection opened
        // on this driver answers with the same rows.
        return std::make_unique<FixedResult>(result_);
    }
    db::ResultSet query(const std::string&, const db::NamedParams&) override { return result_; }
    // Writes report zero affected rows and the transaction calls do nothing, so these tests only
    // exercise reads.
    long long execute(const std::string&, const db::NamedParams&) override { return 0; }
    void beginTransaction() override {}
    void commit() override {}
    void rollback() override {}

private:
    db::ResultSet result_;
};

struct Linha {
    // The driver is created here as a shared FixedResult holding the row, and the Connection is
    // built on it.
    explicit Linha(db::ResultSet result) : connection(std::make_shared<FixedResult>(std::move(result))) {
        connection.setUserName("ERP");  // a name the database could take, as every logon needs
        // The query is opened before any test runs, so each helper is handed an already open query
        // on the single row.
        query.open();
    }
    db::Connection connection;
    // Members are initialized in declaration order, so connection is fully built before query is
    // constructed from it; swapping the two declarations would break that.
    db::Query query{connection, db::AdHocSql("SELECT")};
};

// Builds a result with exactly one row, pairing columns and values by position.
db::ResultSet umaLinha(std::vector<db::Column> columns, std::vector<db::Value> values) {
    return db::ResultSet{std::move(columns), {std::move(values)}};
}

using db::FieldType;

TEST(LinhaParaJson, OneMemberPerColumnNamedByTheLabelInLowerCase) {
    Linha linha(umaLinha({{"CPF", FieldType::Text}, {"NOME", FieldType::Text}, {"codigo", FieldType::Text}},
                         {std::string("123.456.789-01"), std::string("JOSÉ \"ZÉ\" DA SILVA"), std::string("77")}));
    // Labels are lower-cased whatever their case ("CPF" gives "cpf", while "codigo" stays as it
    // is). Column order is kept, and the quotes inside the name come out escaped as \".
    EXPECT_EQ(linhaParaJson(linha.query), R"({"cpf":"123.456.789-01","nome":"JOSÉ \"ZÉ\" DA SILVA","codigo":"77"})");
}

TEST(LinhaParaJson, NullsFollowTheColumnType) {
    Linha linha(umaLinha({{"TEXTO", FieldType::Text},
                          {"INTEIRO", FieldType::Integer},
                          {"REAL", FieldType::Float},
                          {"DECIMAL", FieldType::Decimal}},
                         {db::Value{}, db::Value{}, db::Value{}, db::Value{}}));
    // A null's output depends on the column type: text gives "", integer and float give 0, and
    // decimal stays null.
    EXPECT_EQ(linhaParaJson(linha.query), R"({"texto":"","inteiro":0,"real":0,"decimal":null})");
}

TEST(LinhaParaJson, NumbersAreJsonNumbers) {
    Linha linha(umaLinha({{"I", FieldType::Integer}, {"F", FieldType::Float}, {"D", FieldType::Decimal},
                          {"M", FieldType::Decimal}},
                         {std::int64_t{9702}, 2.5, db::Decimal{"12345678901234567890.25"}, db::Decimal{"-.5"}}));
    // Decimals are written as JSON numbers carrying every digit, more than a double could hold,
    // and "-.5" comes out as -0.5.
    EXPECT_EQ(linhaParaJson(linha.query), R"({"i":9702,"f":2.5,"d":12345678901234567890.25,"m":-0.5})");
}

TEST(LinhaParaJson, ColumnsOfOtherTypesFailTheConversion) {
    // DateTime and Binary have no JSON mapping; the message names the column by its label as
    // declared, not lower-cased.
    for (const auto type : {FieldType::DateTime, FieldType::Binary}) {
        Linha linha(umaLinha({{"nome", FieldType::Text}, {"DATA_CADASTRO", type}}, {std::string("x"), db::Value{}}));
        try {
            linhaParaJson(linha.query);
            // Reached only if the conversion returns instead of throwing.
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Cannot find type for field \"DATA_CADASTRO\"");
        }
    }
}

TEST(TextoConcatenado, LayoutAndEscapedValues) {
    Linha linha(umaLinha({{"IDMONITORAMENTO", FieldType::Text}, {"SERIE", FieldType::Text}, {"OBS", FieldType::Text}},
                         {std::string("5501"), std::string("A\"1\\\n"), db::Value{}}));
    // Each pair gives an output name and a column, and the column is found regardless of case
    // ("obs" finds "OBS"). The first pair follows the opening text, later pairs follow the
    // separator, and a closing "}" is appended. A null text column gives "", and quote, backslash
    // and newline are escaped.
    EXPECT_EQ(textoConcatenado(linha.query, "{ ", ", ",
                               {{"idMonitoramento", "idMonitoramento"}, {"serie", "serie"}, {"observacao", "obs"}}),
              R"({ "idMonitoramento":"5501", "serie":"A\"1\\\n", "observacao":""})");
    // A column can be published under a different name, and only the listed pairs appear.
    EXPECT_EQ(textoConcatenado(linha.query, "{  ", ",  ", {{"idRegistro", "idMonitoramento"}}),
              R"({  "idRegistro":"5501"})");
}

TEST(TextoConcatenado, AColumnTheRowLacksIsAnError) {
    Linha linha(umaLinha({{"A", FieldType::Text}}, {std::string("1")}));
    // Naming a column the row lacks raises db::DatabaseError rather than yielding an empty value.
    EXPECT_THROW(textoConcatenado(linha.query, "{", ",", {{"b", "b"}}), db::DatabaseError);
}

// Letters with a diacritic, including Latin Extended ones, become their base letter. Every other
// non-ASCII character becomes one '?', and so does each malformed byte. ASCII text, control
// characters included, passes through unchanged.
TEST(ParaAscii, AccentedLettersLoseTheAccentOtherCharactersBecomeQuestionMarks) {
    const struct {
        std::string texto, ascii;
    } casos[] = {
        {"Operação realizada com sucesso!", "Operacao realizada com sucesso!"},
        {"ÀÁÂÃÄÅ àáâãäå Çç ÈÉÊË Ñ ÒÓÔÕÖØ ÙÚÛÜ Ýÿ", "AAAAAA aaaaaa Cc EEEE N OOOOOO UUUU Yy"},
        {"Łódź Šťastný Ğ", "Lodz Stastny G"},
        {"Æ ß Ð × € 中 😀", "? ? ? ? ? ? ?"},
        {"\xC3", "?"},              // a sequence cut short
        {"a\xFF" "b\xC0\xAF", "a?b??"},  // bytes that start nothing, an overlong "/"
        {"plain {\"a\":1}\t\n", "plain {\"a\":1}\t\n"},
    };
    // The input is streamed into the failure message, so a failure shows which case broke.
    for (const auto& caso : casos) EXPECT_EQ(paraAscii(caso.texto), caso.ascii) << caso.texto;
}

TEST(RespostaComoObjeto, ObjectsComeBackInAscii) {
    // String values are flattened to ASCII by the same rule as paraAscii, and members keep the
    // order in which they were sent.
    const auto resposta = respostaComoObjeto(R"({"error":false,"message":"Operação concluída","insert_id":9})");
    ASSERT_TRUE(resposta.has_value());
    EXPECT_EQ(resposta->dump(), R"({"error":false,"message":"Operacao concluida","insert_id":9})");
}

TEST(RespostaComoObjeto, EmptyOrMalformedGivesNoObject) {
    // Blank, non-JSON, truncated and trailing-garbage replies all give an empty optional instead
    // of throwing.
    for (const std::string texto : {"", "   ", "<html>Bad Gateway</html>", "{\"a\":", "{} trailing"})
        EXPECT_FALSE(respostaComoObjeto(texto).has_value()) << texto;
}

TEST(RespostaComoObjeto, OtherJsonIsAnError) {
    // Well-formed JSON that is not an object is a different case: it throws std::runtime_error
    // instead of giving an empty optional.
    for (const std::string texto : {"[1,2]", "\"texto\"", "42", "false"})
        EXPECT_THROW(respostaComoObjeto(texto), std::runtime_error) << texto;
}

}  // namespace
}  // namespace molvanta::resources
