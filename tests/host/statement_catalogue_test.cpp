// Every statement of the catalogue, run against a fresh demo database:
// queries run with every parameter NULL, other statements are translated
// and prepared without running.
#include "sandbox/demo_erp.h"

#include "db/session_conventions.h"
#include "db/sql_tokenizer.h"
#include "db/statement_catalogue.h"
#include "host/statement_catalogue.h"
#include "industrial/statements_production.h"
#include "industrial/statements_reprocessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <set>
#include <string>

namespace molvanta::db::test {
namespace {

using host::statementCatalogue;
using sandbox::DemoErp;

TEST(StatementCatalogue, EveryStatementRunsOnTheEmbeddedErpSchema) {
    const auto& catalogue = statementCatalogue();
    ASSERT_FALSE(catalogue.empty());
    DemoErp db;
    const auto session = db.login();
    for (const Statement* s : catalogue) {
        NamedParams nulls;
        const auto tokens = tokenize(s->text);
        for (const auto& t : tokens)
            if (t.kind == TokenKind::Parameter) nulls.emplace_back(t.parameterName(), Value{});
        const auto first = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return !t.isBlank(); });
        const bool isQuery = first != tokens.end() && (first->is("SELECT") || first->is("WITH"));
        try {
            if (s->secretFollows) session->execute(s->text + db.rolePassword(), {});
            else if (isQuery) session->query(s->text, nulls);
            else session->prepare(s->text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << s->name << " (" << s->call << "): " << e.what() << "\n" << s->text;
        }
    }
}

// Names are what the check reports and operators search for: each leads to
// one statement, and the documented ones are there under their own name.
TEST(StatementCatalogue, NamedOnceInOrderWithTheCallThatUsesIt) {
    const auto& catalogue = statementCatalogue();
    std::set<std::string> names;
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const Statement& s = *catalogue[i];
        EXPECT_TRUE(s.name && *s.name && s.call && *s.call && s.text && *s.text) << i;
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
        if (i > 0) {
            EXPECT_LT(std::strcmp(catalogue[i - 1]->name, s.name), 0) << s.name;
        }
    }
    for (const char* documented :
         {"Q_InsereLog", "QBuscaRecurso", "qDadosAPI", "qIntegracaoRecurso", "qIntegracaoLog", "qProduto", "qGrupo",
          "qFamilia", "qNotaProdutor", "qItemNotaProdutor", "qRecepcaoProduto", "qItemRecepcaoProduto",
          "qDevolucaoFisica", "qItemDevolucaoFisica", "qNotaAcerto", "qItemNotaAcerto", "qAbate", "qAbateNotas",
          "qAbateConsumo", "qAbateApontamento", "qAbateSubproduto", "qAbateSubprodutoConsumo", "qQuarteio",
          "qQuarteioOPAbate", "qQuarteioConsumo", "qQuarteioApontamento", "qDesossa", "qDesossaNotas",
          "qDesossaConsumo", "qDesossaApontamento", "qDesossaApontamentoConsumo", "qReprocesso", "qReprocessoProduto",
          "qReprocessoConsumo", "qReclassificacao", "qReclassificacaoProduto", "qInventario", "qRomaneio", "qPedido"})
        EXPECT_TRUE(names.contains(documented)) << documented;
}

// The role statement cannot bind its password; the catalogue shows the
// statement without it.
TEST(StatementCatalogue, TheRolePasswordIsNeverPartOfIt) {
    const auto role = std::find_if(statementCatalogue().begin(), statementCatalogue().end(),
                                   [](const Statement* s) { return s->secretFollows; });
    ASSERT_NE(role, statementCatalogue().end());
    EXPECT_EQ(*role, &roleStatement);
    EXPECT_EQ(std::count_if(statementCatalogue().begin(), statementCatalogue().end(),
                            [](const Statement* s) { return s->secretFollows; }),
              1);
    for (const Statement* s : statementCatalogue()) EXPECT_EQ(std::strstr(s->text, rolePassword().c_str()), nullptr);
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The production balances as they reach Oracle, printed for a reader of the
// test log, each checked for the shape its member of the family has.
TEST(StatementCatalogue, ProductionBalancesPrintedWithTheirShape) {
    struct Shape {
        std::size_t unions;       // sources less one
        bool groupFilter;
        std::size_t tipoProcesso; // tagged "LP.TIPO_PROCESSO <> 'B'" conditions kept
    };
    const Shape shapes[] = {{1, false, 3}, {2, true, 4}, {2, true, 4}, {2, false, 0}};
    using namespace industrial;
    const Statement* balances[] = {&qAbateSubprodutoSQL, &qQuarteioApontamentoSQL, &qDesossaApontamentoSQL,
                                   &qReprocessoProdutoSQL};
    for (std::size_t i = 0; i < std::size(balances); ++i) {
        const std::string name = balances[i]->name, sql = balances[i]->text;
        std::cout << "-- " << name << "\n" << sql << "\n\n";
        EXPECT_EQ(occurrences(sql, "UNION ALL"), shapes[i].unions) << name;
        EXPECT_EQ(occurrences(sql, ":SEQUENCIAL_PRODUTO"), shapes[i].groupFilter ? 1u : 0u) << name;
        EXPECT_EQ(occurrences(sql, "LP.TIPO_PROCESSO <> 'B'"), shapes[i].tipoProcesso) << name;
    }
}

}  // namespace
}  // namespace molvanta::db::test
