/*
 * Tests composeOpenApi, which builds an OpenAPI 3.1.0 document from a ServerClassRegistry and each
 * class's ClassNotes. It also tests the two checks that compare notes against registered methods.
 * The sample class has two methods, and its notes describe the class, one error answer and only
 * Envia, so Consulta has no summary. Every method gets a GET path under both /api and /datasnap,
 * with path parameters typed from the C++ signature. Each answer refers to a per-class schema that
 * allows the noted shapes or null.
 */
#include "rest/openapi.h"

#include <gtest/gtest.h>

#include <regex>

namespace molvanta::rest {
namespace {

class Sample : public ServerInstance {
public:
    MethodResult Envia(double, std::string) { return std::nullopt; }
    MethodResult Consulta(std::string) { return std::nullopt; }
};

ClassNotes sampleNotes() {
    ClassNotes notes;
    notes.description = "Amostra";
    // The named answer becomes a component schema that here only requires an "Erro" member.
    notes.answers = {{"ErroAmostra", "Recusa", Json{{"type", "object"}, {"required", Json::array({"Erro"})}}}};
    // The note for Envia gives a summary, plus a description and example values for its operacao
    // parameter.
    notes.methods = {{"Envia", "Envia a amostra.", {{"operacao", "Código da operação.", {"I", "U"}}}}};
    return notes;
}

ServerClassRegistry sampleRegistry(ClassNotes notes = sampleNotes()) {
    ServerClassRegistry registry;
    registry.registerClass({"TAmostra",
                            factory<Sample>(),
                            {method("Envia", &Sample::Envia, {"idAmostra", "operacao"}),
                             method("Consulta", &Sample::Consulta, {"chave"})},
                            std::move(notes)});
    return registry;
}

TEST(OpenApi, EveryMethodUnderBothContextsWithTypedPathParameters) {
    const auto document = composeOpenApi(sampleRegistry(), {"Amostra", "1.2.3"});
    EXPECT_EQ(document.at("openapi"), "3.1.0");
    EXPECT_EQ(document.at("info").at("version"), "1.2.3");
    const auto& paths = document.at("paths");
    // Two methods under two contexts give four paths, each spelling out its parameters as {name}
    // segments.
    ASSERT_EQ(paths.size(), 4u);
    const auto& envia = paths.at("/api/rest/TAmostra/Envia/{idAmostra}/{operacao}").at("get");
    EXPECT_EQ(envia.at("operationId"), "api_TAmostra_Envia");
    EXPECT_EQ(envia.at("summary"), "Envia a amostra.");
    const auto& params = envia.at("parameters");
    EXPECT_EQ(params[0].at("schema").at("type"), "number");
    EXPECT_EQ(params[1].at("schema").at("type"), "string");
    EXPECT_EQ(params[1].at("schema").at("examples"), Json::array({"I", "U"}));
    // starts_with leaves room for text the generator may add after the noted description.
    EXPECT_TRUE(params[1].at("description").get<std::string>().starts_with("Código da operação."));
    EXPECT_TRUE(paths.contains("/datasnap/rest/TAmostra/Consulta/{chave}"));

    // "api" answers the object alone, "datasnap" inside result; both name the class's shapes and null.
    const auto body = [&](const std::string& path) {
        return paths.at(path).at("get").at("responses").at("200").at("content").at("text/html").at("schema");
    };
    const Json answer{{"$ref", "#/components/schemas/RespostaTAmostra"}};
    EXPECT_EQ(body("/api/rest/TAmostra/Consulta/{chave}"), answer);
    // The datasnap form wraps the answer in a "result" array, so the reference sits at its items.
    EXPECT_EQ(body("/datasnap/rest/TAmostra/Consulta/{chave}").at("properties").at("result").at("items"), answer);
    EXPECT_EQ(document.at("components").at("schemas").at("RespostaTAmostra"),
              Json::parse(R"({"anyOf":[{"$ref":"#/components/schemas/ErroAmostra"},{"type":"null"}]})"));
    EXPECT_EQ(document.at("components").at("schemas").at("ErroAmostra").at("description"), "Recusa");
}

TEST(OpenApi, PragmaPatternFitsTheHeaderTheServerSends) {
    const auto document = composeOpenApi(sampleRegistry(), {"Amostra", "1"});
    const std::regex pattern(
        document.at("components").at("headers").at("Pragma").at("schema").at("pattern").get<std::string>());
    EXPECT_TRUE(std::regex_search("dssession=4be0c1.8Xq-z,dssessionexpires=1200000", pattern));
    EXPECT_FALSE(std::regex_search("no-cache", pattern));
}

TEST(OpenApi, MethodsWithoutSummaryAndNotesWithoutMethodAreNamed) {
    // Consulta has no note, so it is reported by its qualified name, while every note matches a
    // method.
    EXPECT_EQ(methodsWithoutSummary(sampleRegistry()), std::vector<std::string>{"TAmostra.Consulta"});
    EXPECT_TRUE(notesWithoutMethod(sampleRegistry()).empty());

    auto notes = sampleNotes();
    notes.methods.push_back({"Removido", "Um método que já não existe.", {}});
    // A note for a parameter the method lacks also reports the method, next to a note for a method
    // that no longer exists, in the order of the notes.
    notes.methods.push_back({"Consulta", "Consulta.", {{"semTal", "", {}}}});
    EXPECT_EQ(notesWithoutMethod(sampleRegistry(notes)),
              (std::vector<std::string>{"TAmostra.Removido", "TAmostra.Consulta"}));
    // Consulta now has a note, so no method lacks a summary.
    EXPECT_TRUE(methodsWithoutSummary(sampleRegistry(notes)).empty());
    // No summary: the operation goes without one rather than with an empty text.
    const auto document = composeOpenApi(sampleRegistry(), {"Amostra", "1"});
    EXPECT_FALSE(document.at("paths").at("/api/rest/TAmostra/Consulta/{chave}").at("get").contains("summary"));
}

}  // namespace
}  // namespace molvanta::rest
