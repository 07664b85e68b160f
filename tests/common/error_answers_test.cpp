#include "common/error_answers.h"

#include <gtest/gtest.h>

namespace molvanta {
namespace {

// Callers compare these answers as text, so member order and the fixed
// members are checked on the dumped text.
TEST(ErrorAnswers, EachShapeKeepsItsMembersAndTheirOrder) {
    struct Case {
        const char* shape;
        nlohmann::ordered_json (*build)(std::string_view);
        const char* expected;
    };
    const Case cases[] = {
        {"rest", restErrorObject, R"({"error":"Não \"achei\""})"},
        {"industrial", industrialErrorObject, R"({"errorCode":"404","errorMessage":"Não \"achei\""})"},
        {"client failure", clientFailureObject, R"({"status":"error","message":"Não \"achei\""})"},
        {"Erro", erroObject, R"({"Erro":"Não \"achei\""})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.build("Não \"achei\"").dump(), c.expected) << c.shape;
}

}  // namespace
}  // namespace molvanta
