// Every Oracle-dialect statement of the code base, run against a fresh demo
// database. The project's convention: a statement is written as a raw string
// literal delimited R"SQL( ... )SQL", or built at compile time from the
// construction its family shares (listed below); queries run with every
// parameter NULL, other statements are translated and prepared without
// running.
#include "tests/db/demo_database.h"

#include "db/sql_tokenizer.h"
#include "industrial/statements_production.h"
#include "industrial/statements_reprocessing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>

namespace molvanta::db::test {
namespace {

struct Found {
    std::string where;  // file:line
    std::string sql;
};

// The built statements: found by name, not by scanning the source.
std::vector<Found> productionBalances() {
    using namespace industrial;
    return {{"qAbateSubproduto", qAbateSubprodutoSQL},
            {"qQuarteioApontamento", qQuarteioApontamentoSQL},
            {"qDesossaApontamento", qDesossaApontamentoSQL},
            {"qReprocessoProduto", qReprocessoProdutoSQL}};
}

std::vector<Found> builtStatements() {
    using namespace industrial;
    auto built = productionBalances();
    built.insert(built.end(), {{"qAbate", qAbateSQL},
                               {"qQuarteio", qQuarteioSQL},
                               {"qDesossa", qDesossaSQL},
                               {"qAbateSubprodutoConsumo", qAbateSubprodutoConsumoSQL},
                               {"qDesossaApontamentoConsumo", qDesossaApontamentoConsumoSQL}});
    return built;
}

std::vector<Found> statementsOfTheCodeBase() {
    const std::filesystem::path root = MOLVANTA_SOURCE_DIR;
    std::vector<Found> found;
    for (const auto& folder : std::filesystem::directory_iterator(root)) {
        const std::string name = folder.path().filename().string();
        if (!folder.is_directory() || name == "tests" || name.starts_with("build") || name.starts_with(".")) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            const auto ext = entry.path().extension();
            if (ext != ".cpp" && ext != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream buffer;
            buffer << in.rdbuf();
            const std::string text = buffer.str();
            for (std::size_t at = 0; (at = text.find("R\"SQL(", at)) != std::string::npos;) {
                const auto end = text.find(")SQL\"", at);
                if (end == std::string::npos) break;
                const auto line = std::count(text.begin(), text.begin() + static_cast<long>(at), '\n') + 1;
                found.push_back({std::filesystem::relative(entry.path(), root).string() + ":" + std::to_string(line),
                                 text.substr(at + 6, end - at - 6)});
                at = end;
            }
        }
    }
    for (auto& built : builtStatements()) found.push_back(std::move(built));
    return found;
}

TEST(CodeBaseStatements, RunOnTheEmbeddedErpSchema) {
    const auto statements = statementsOfTheCodeBase();
    ASSERT_FALSE(statements.empty());
    DemoDatabase db;
    const auto session = db.login();
    for (const auto& s : statements) {
        NamedParams nulls;
        const auto tokens = tokenize(s.sql);
        for (const auto& t : tokens)
            if (t.kind == TokenKind::Parameter) nulls.emplace_back(t.parameterName(), Value{});
        const auto first = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return !t.isBlank(); });
        const bool isQuery = first != tokens.end() && (first->is("SELECT") || first->is("WITH"));
        try {
            if (isQuery) session->query(s.sql, nulls);
            else session->prepare(s.sql);
        } catch (const std::exception& e) {
            ADD_FAILURE() << s.where << ": " << e.what() << "\n" << s.sql;
        }
    }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The production balances as they reach Oracle, printed for a reader of the
// test log, each checked for the shape its member of the family has.
TEST(CodeBaseStatements, ProductionBalancesPrintedWithTheirShape) {
    struct Shape {
        std::size_t unions;       // sources less one
        bool groupFilter;
        std::size_t tipoProcesso; // tagged "LP.TIPO_PROCESSO <> 'B'" conditions kept
    };
    const Shape shapes[] = {{1, false, 3}, {2, true, 4}, {2, true, 4}, {2, false, 0}};
    const auto balances = productionBalances();
    for (std::size_t i = 0; i < balances.size(); ++i) {
        const auto& [name, sql] = balances[i];
        std::cout << "-- " << name << "\n" << sql << "\n\n";
        EXPECT_EQ(occurrences(sql, "UNION ALL"), shapes[i].unions) << name;
        EXPECT_EQ(occurrences(sql, ":SEQUENCIAL_PRODUTO"), shapes[i].groupFilter ? 1u : 0u) << name;
        EXPECT_EQ(occurrences(sql, "LP.TIPO_PROCESSO <> 'B'"), shapes[i].tipoProcesso) << name;
    }
}

}  // namespace
}  // namespace molvanta::db::test
