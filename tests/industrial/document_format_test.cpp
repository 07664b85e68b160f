/*
 * Checks the text conversions behind the Protheus documents and the integration log.
 * RegionalSettings formats dates, times, exact decimals and doubles, with defaults that
 * config.ini's Regional group can override. documentValue turns each database value type into
 * document text through those settings, and renderDocument writes the JSON. Other tests cover
 * deduplicating column labels into keys, mapping an operation letter to an HTTP verb and a status
 * code to a log classification, and resolving staging tables to their delete statements.
 */
#include "industrial/document.h"
#include "industrial/integration_log.h"
#include "industrial/protheus_types.h"
#include "industrial/regional_format.h"

#include "tests/common/scoped_config_file.h"

#include <gtest/gtest.h>

namespace molvanta::industrial {
namespace {

TEST(RegionalFormat, PlantDefaults) {
    const RegionalSettings plant;
    const db::DateTime afternoon{2024, 3, 7, 14, 5, 9};
    EXPECT_EQ(plant.dateTime(afternoon), "07/03/2024 14:05:09");
    // A date with no time fields prints as the date alone. A nonzero seventh field still forces
    // the time part, though that field itself is not printed.
    EXPECT_EQ(plant.dateTime(db::DateTime{2024, 12, 31}), "31/12/2024");
    EXPECT_EQ(plant.dateTime(db::DateTime{2024, 12, 31, 0, 0, 0, 5}), "31/12/2024 00:00:00");
}

TEST(RegionalFormat, OtherOrdersAndTwelveHourClock) {
    RegionalSettings us;
    us.dateOrder = RegionalSettings::DateOrder::MDY;
    us.clock24 = false;
    us.decimalSeparator = ".";
    // On a 12-hour clock, hour 14 becomes "2 PM" with no leading zero.
    EXPECT_EQ(us.dateTime(db::DateTime{2024, 3, 7, 14, 5, 9}), "03/07/2024 2:05:09 PM");
    // Hour 0 becomes 12 AM.
    EXPECT_EQ(us.longTime(db::DateTime{2024, 3, 7, 0, 30, 0}), "12:30:00 AM");
    RegionalSettings iso;
    iso.dateOrder = RegionalSettings::DateOrder::YMD;
    iso.dateSeparator = "-";
    // The year is zero-padded to four digits, so 987 prints as 0987.
    EXPECT_EQ(iso.shortDate(db::DateTime{987, 1, 2}), "0987-01-02");
}

TEST(RegionalFormat, ReadFromTheRegionalGroupOfConfigIni) {
    const molvanta::test::ScopedConfigFile ini("[Regional]\nDateOrder=ymd\nDateSeparator=-\nClock=12\nDecimalSeparator=.\n");
    const auto settings = RegionalSettings::fromConfig();
    // The lowercase "ymd" is accepted, and Clock=12 selects the 12-hour clock.
    EXPECT_EQ(settings.dateTime(db::DateTime{2024, 3, 7, 14, 5, 9}), "2024-03-07 2:05:09 PM");
    // The trailing zero of "-1.50" is dropped and the configured "." separator is used.
    EXPECT_EQ(settings.decimal(db::Decimal{"-1.50"}), "-1.5");
    // The time separator is not in the file, so the default colon is kept.
    EXPECT_EQ(settings.timeSeparator, ":");
}

TEST(RegionalFormat, ExactDecimalsFromTheirDigits) {
    const RegionalSettings plant;
    const struct {
        const char* digits;
        const char* text;
    } cases[] = {
        {"12.50", "12,5"},       {"-0.0100", "-0,01"},     {"100", "100"},      {"0.000", "0"},
        {"-0.00", "0"},          {"007.5", "7,5"},         {".5", "0,5"},
        {"12345678901234567890.123456789012345", "12345678901234567890,123456789012345"},
    };
    // Formatting works on the digits, not on a float. Trailing and leading zeros are dropped, a
    // negative zero loses its sign, ".5" gains a leading 0, and a 35-digit value keeps every
    // digit.
    for (const auto& c : cases) EXPECT_EQ(plant.decimal(db::Decimal{c.digits}), c.text) << c.digits;
}

TEST(RegionalFormat, FloatsWithAtMostFifteenSignificantDigits) {
    const RegionalSettings plant;
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.1 + 0.2, "0,3"},         {1.0 / 3.0, "0,333333333333333"}, {-2.5, "-2,5"},
        {1e20, "100000000000000000000"}, {123456789012345678.0, "123456789012346000"},
        {0.000012, "0,000012"},     {0.0, "0"},                        {42.0, "42"},
    };
    // Rounds to 15 significant digits and never uses an exponent. 0.1 + 0.2 prints as 0,3, and
    // 123456789012345678 becomes 123456789012346 followed by three zeros.
    for (const auto& c : cases) EXPECT_EQ(plant.number(c.value), c.text) << c.value;
}

TEST(DocumentValue, EveryTypeBecomesText) {
    const RegionalSettings plant;
    // NULL becomes an empty string. Quotes inside text pass unchanged, since escaping happens only
    // when the document is rendered.
    EXPECT_EQ(documentValue(db::Value{}, plant), "");
    EXPECT_EQ(documentValue(db::Value{std::string("Açúcar \"A\"")}, plant), "Açúcar \"A\"");
    EXPECT_EQ(documentValue(db::Value{std::int64_t{-42}}, plant), "-42");
    EXPECT_EQ(documentValue(db::Value{1.5}, plant), "1,5");
    EXPECT_EQ(documentValue(db::Value{db::Decimal{"3.140"}}, plant), "3,14");
    EXPECT_EQ(documentValue(db::Value{db::DateTime{2025, 1, 2}}, plant), "02/01/2025");
}

TEST(DocumentRendering, CompactValidJsonKeepingUtf8) {
    Json document = Json::object();
    document["B1_DESC"] = "Picanha \"A\" c\\osso\nlinha\ttab\x01 é";
    document["itens"] = Json::array({Json{{"a", ""}}, Json{{"b", "x/y"}}});
    document["n"] = 12;
    document["ok"] = true;
    document["nada"] = nullptr;
    const auto text = renderDocument(document);
    EXPECT_EQ(text,
              R"({"B1_DESC":"Picanha \"A\" c\\osso\nlinha\ttab\u0001 é","itens":[{"a":""},{"b":"x/y"}],)"
              R"("n":12,"ok":true,"nada":null})");
    // Parsing the text back gives the same document, so rendering loses nothing.
    EXPECT_EQ(Json::parse(text), document);
}

TEST(DocumentRendering, ForeignBytesBecomeUtf8) {
    const RegionalSettings plant;
    // Binary bytes that are not valid UTF-8 are converted, and the result equals the UTF-8 text
    // that already-valid input keeps unchanged.
    EXPECT_EQ(documentValue(db::Binary{"Integra\xE7\xE3o"}, plant), "Integração");
    EXPECT_EQ(documentValue(db::Binary{"Integração"}, plant), "Integração");
}

TEST(DocumentLabels, RepeatedLabelsGetASuffix) {
    db::ResultSet result;
    for (const char* label : {"FILIAL", "idDocumento", "FILIAL", "FILIAL"}) {
        result.columns.push_back({label, db::FieldType::Text});
    }
    // The first occurrence of a label keeps it, and later repeats are numbered from 1, so three
    // FILIAL columns give FILIAL, FILIAL_1 and FILIAL_2.
    EXPECT_EQ(documentLabels(result), (std::vector<std::string>{"FILIAL", "idDocumento", "FILIAL_1", "FILIAL_2"}));
}

TEST(Protheus, VerbByFirstCharacterOnly) {
    const struct {
        const char* operacao;
        TMetodo metodo;
    } cases[] = {
        {"I", TMetodo::POST},   {"Inclusao", TMetodo::POST}, {"U", TMetodo::PUT},  {"G", TMetodo::GET},
        {"D", TMetodo::DELETE}, {"i", TMetodo::PATCH},       {"X", TMetodo::PATCH}, {"", TMetodo::PATCH},
    };
    // Only the first character counts, and case matters. I, U, G and D map to POST, PUT, GET and
    // DELETE. Lowercase "i", any other letter and an empty string fall back to PATCH.
    for (const auto& c : cases) EXPECT_EQ(retornaMetodo(c.operacao), c.metodo) << c.operacao;
    EXPECT_STREQ(servicoName(TSProtheus::SS_RETRABALHO), "SS_RETRABALHO");
    EXPECT_STREQ(servicoName(TSProtheus::SS_ABATE), "SS_ABATE");
}

TEST(IntegrationLog, StatusClassification) {
    const struct {
        int status;
        const char* situacao;
        const char* mensagem;
        int resolve;
    } cases[] = {
        {200, "Integração Concluida", "Integração OK", 0},
        {201, "Integração Concluida", "Integração OK", 0},
        {299, "Integração Concluida", "Integração OK", 0},
        {300, "Integração Pendente (Cliente)", "Integração com pendências", 1},
        {414, "Integração Pendente (Cliente)", "Integração com pendências", 1},
        {415, "ERRO DESCONHECIDO", "Integração com pendências", 1},
        {499, "ERRO DESCONHECIDO", "Integração com pendências", 1},
        {500, "Integração Pendente (Servidor)", "Integração com pendências", 1},
        {511, "Integração Pendente (Servidor)", "Integração com pendências", 1},
        {512, "ERRO DESCONHECIDO", "Integração com pendências", 1},
        {199, "ERRO DESCONHECIDO", "Integração com pendências", 1},
        {0, "ERRO DESCONHECIDO", "Integração com pendências", 1},
        {-1, "ERRO DESCONHECIDO", "Integração com pendências", 1},
    };
    // Per the table: 200–299 is concluded with resolve 0, 300–414 is client pending, 500–511 is
    // server pending, and anything else is unknown. Every non-2xx status gets the same pending
    // message and resolve 1.
    for (const auto& c : cases) {
        const auto got = classificarStatus(c.status);
        EXPECT_EQ(got.situacao, c.situacao) << c.status;
        EXPECT_EQ(got.ultimaMensagem, c.mensagem) << c.status;
        EXPECT_EQ(got.resolveIntegracao, c.resolve) << c.status;
    }
}

TEST(IntegrationLog, IdentifierLabelsAndStagingTables) {
    // An empty identifier gives the verb label alone. Otherwise the label follows the identifier
    // and a space.
    EXPECT_EQ(extendedIdentifier("", TMetodo::POST), "INCLUSÃO");
    EXPECT_EQ(extendedIdentifier("NF", TMetodo::PUT), "NF ALTERAÇÃO");
    EXPECT_EQ(extendedIdentifier("", TMetodo::DELETE), "EXCLUSÃO");
    EXPECT_STREQ(verbLetter(TMetodo::PATCH), "P");
    // Lookup ignores case, and "familia" shares the grupo delete statement. A table with no
    // staging delete statement returns nullptr.
    EXPECT_EQ(stagingDeleteSQL("familia"), &deleteStagingGrupoSQL);
    EXPECT_EQ(stagingDeleteSQL("GRUPO"), &deleteStagingGrupoSQL);
    EXPECT_EQ(stagingDeleteSQL("Produto"), &deleteStagingProdutoSQL);
    EXPECT_EQ(stagingDeleteSQL("Abate"), nullptr);
}

}  // namespace
}  // namespace molvanta::industrial
