/*
 * Builds at compile time the statements of the production documents: one main statement per
 * process type and the sub-statements that fill each document. Shapes shared by a family are plain
 * structs passed by value as template arguments to builtStatement, and the matching assemble
 * overload turns each shape into text through appendSelect. Each distinct shape value yields its
 * own static NUL-terminated text. The production balance nests three levels: a union of the chosen
 * sources becomes the PRODUCAO view, the leftover weighing becomes SOBRA, and the outer select
 * subtracts SOBRA from PRODUCAO per product and warehouse. The remaining statements are literal
 * SQL.
 */
#pragma once

// Statements of the slaughter, quartering and deboning documents. Each main
// statement selects one production order of its line's process type; the
// sub-statements fill the document's notes and its "Produtos" object.
// Column labels are the wire vocabulary of the Protheus documents; an
// unquoted column 0 only feeds the next statement down.

#include "db/statement_catalogue.h"
#include "industrial/statement_text.h"

#include <string_view>
#include <utility>

namespace molvanta::industrial {

// How a statement names one product: by its code or by its sequence.
enum class ProductKey { none, codigoProduto, sequencialProduto };

// The production order :ID_TABELA_PCP when its line has the process type;
// the slaughter also carries the day and company its sub-statements read.
struct ProductionOrder {
    // The process type letter written into the LP.TIPO_PROCESSO condition.
    char tipoProcesso;
    // When set, adds unlabelled DATA_PROGRAMACAO and CODIGO_EMPRESA as the first two columns; when
    // clear they are empty items, which appendSelect skips.
    bool carriesDayAndCompany;
};

// The condition is written into a local array whose placeholder is then overwritten; appendSelect
// copies that text into sql before the array goes out of scope.
constexpr StatementText assemble(const ProductionOrder& o) {
    char tipoProcesso[] = "LP.TIPO_PROCESSO = '?'";
    // sizeof counts the closing quote and the NUL, so sizeof - 3 is the placeholder: 'M' gives
    // LP.TIPO_PROCESSO = 'M'.
    tipoProcesso[sizeof tipoProcesso - 3] = o.tipoProcesso;
    StatementText sql;
    // With the day and company carried, the company appears twice, once unlabelled and once as
    // "Filial". The warehouse join is outer, so a line without a production warehouse still yields
    // its order, and a null TERCEIROS counts as 0 and gives TipoOP 'P'.
    appendSelect(sql, {.columns = {o.carriesDayAndCompany ? "T.DATA_PROGRAMACAO" : "",
                                   o.carriesDayAndCompany ? "T.CODIGO_EMPRESA" : "",
                                   R"(T.CODIGO_EMPRESA "Filial")",
                                   R"(T.DATA_ENCERRAMENTO "Emissao")",
                                   R"(T.ID_TABELA_PCP "idDocumento")",
                                   R"(T.ID_TABELA_PCP "NrOrdemOP")",
                                   R"(CASE WHEN NVL(A.TERCEIROS, 0) = 2 THEN 'T' ELSE 'P' END "TipoOP")"},
                       .from = {"VORTEQ_PCP.TABELA_PCP T", "VORTEQ_PCP.LINHA_PRODUCAO LP", "VORTEQ_MAT.ALMOXARIFADO A"},
                       .where = {{"T.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO"},
                                 {tipoProcesso},
                                 {"LP.CODIGO_ALMOXARIFADO_PRODUCAO = A.CODIGO_ALMOXARIFADO(+)"},
                                 {"T.ID_TABELA_PCP = :ID_TABELA_PCP"}}});
    return sql;
}

// Each ProductionOrder value is its own template argument, so the three main statements get three
// separate texts that differ in the process letter and the leading columns.
inline constexpr db::Statement qAbateSQL{"qAbate", "TServicosIndustrial.Abate, TServicosIndustrial.DesfazerAbate",
    builtStatement<ProductionOrder{'M', true}>.data()};
inline constexpr db::Statement qQuarteioSQL{"qQuarteio", "TServicosIndustrial.Quarteio, TServicosIndustrial.DesfazerQuarteio",
    builtStatement<ProductionOrder{'T', false}>.data()};
inline constexpr db::Statement qDesossaSQL{"qDesossa", "TServicosIndustrial.Desossa, TServicosIndustrial.DesfazerDesossa",
    builtStatement<ProductionOrder{'D', false}>.data()};

// Producer notes of the slaughter day. RG takes part in the join, so a
// note's items count once per receiving of its purchase order.
inline constexpr db::Statement qAbateNotasSQL{"qAbateNotas", "TServicosIndustrial.Abate", R"SQL(
SELECT N.NUMERO_NOTA_FISCAL_PRODUTOR "Nota",
       N.SERIE "Serie",
       E.CPF_CNPJ "CNPJ",
       TO_CHAR(P.CODIGO_PRODUTO) "Produto",
       SUM(I.QUANTIDADE) "Quantidade"
  FROM VORTEQ_PEC.RECEBIMENTO_GADO RG,
       VORTEQ_PEC.ORDEM_COMPRA_GADO OC,
       VORTEQ_PEC.NOTA_FISCAL_PRODUTOR N,
       VORTEQ_VEN.ENTIDADE E,
       VORTEQ_PEC.ITEM_NOTA_FISCAL_PRODUTOR I,
       VORTEQ_PEC.ESPECIE_GADO ES,
       VORTEQ_VEN.PRODUTO P
 WHERE N.ID_ENTIDADE = E.ID_ENTIDADE
   AND N.ID_ORDEM_COMPRA_GADO = OC.ID_ORDEM_COMPRA_GADO
   AND RG.ID_ORDEM_COMPRA_GADO = OC.ID_ORDEM_COMPRA_GADO
   AND OC.DATA_ABATE = :DATA_ABATE
   AND OC.CODIGO_EMPRESA = :CODIGO_EMPRESA
   AND I.ID_NOTA_FISCAL_PRODUTOR = N.ID_NOTA_FISCAL_PRODUTOR
   AND ES.CODIGO_MATERIAL_RECEBIMENTO = P.CODIGO_MATERIAL(+)
   AND I.ID_ESPECIE_GADO = ES.ID_ESPECIE_GADO
 GROUP BY N.NUMERO_NOTA_FISCAL_PRODUTOR, N.SERIE, E.CPF_CNPJ, P.CODIGO_PRODUTO
)SQL"};

// Carcasses of the slaughter day per product, warehouse and product group.
inline constexpr db::Statement qAbateConsumoSQL{"qAbateConsumo", "TServicosIndustrial.Abate", R"SQL(
SELECT G.ID_GRUPO,
       TO_CHAR(PR.CODIGO_PRODUTO) "Produto",
       COUNT(C.ID_CARCACA_PESAGEM) "Quantidade",
       A.CODIGO_ALMOXARIFADO "Local"
  FROM VORTEQ_PEC.CARCACA_PESAGEM C,
       VORTEQ_MAT.ALMOXARIFADO A,
       VORTEQ_PEC.ESPECIE_GADO ESP,
       VORTEQ_PEC.LOTE_ABATE L,
       VORTEQ_PEC.ORDEM_COMPRA_GADO O,
       VORTEQ_PCP.LINHA_PRODUCAO LP,
       VORTEQ_VEN.PRODUTO PR,
       VORTEQ_PCP.GRUPO_MATERIA_PRIMA GM,
       VORTEQ_PCP.GRUPO G
 WHERE C.ID_ESPECIE_GADO = ESP.ID_ESPECIE_GADO
   AND ESP.CODIGO_MATERIAL_RECEBIMENTO = PR.CODIGO_MATERIAL
   AND C.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO
   AND PR.SEQUENCIAL_PRODUTO = GM.SEQUENCIAL_PRODUTO(+)
   AND GM.ID_GRUPO = G.ID_GRUPO(+)
   AND C.ID_LOTE_ABATE = L.ID_LOTE_ABATE
   AND L.ID_ORDEM_COMPRA_GADO = O.ID_ORDEM_COMPRA_GADO
   AND LP.ID_LINHA_PRODUCAO = O.ID_LINHA_PRODUCAO
   AND L.DATA = :DATA_ABATE
   AND LP.CODIGO_EMPRESA = :CODIGO_EMPRESA
 GROUP BY PR.CODIGO_PRODUTO, A.CODIGO_ALMOXARIFADO, G.ID_GRUPO
)SQL"};

// Production of the slaughter day for one product group. Only the first
// row is sent; the order by product code and warehouse makes it the same
// row on every run.
inline constexpr db::Statement qAbateApontamentoSQL{"qAbateApontamento", "TServicosIndustrial.Abate", R"SQL(
SELECT TO_CHAR(PR.CODIGO_PRODUTO) "Produto",
       SUM(X.PESO) "Quantidade",
       X.CODIGO_ALMOXARIFADO "Local"
  FROM (SELECT LE.SEQUENCIAL_PRODUTO, LE.PESO, A.CODIGO_ALMOXARIFADO
          FROM VORTEQ_VEN.PRODUTO PR,
               VORTEQ_PCP.PARAMETRO_LOTE L,
               VORTEQ_PCP.GRUPO G,
               VORTEQ_PCP.FAMILIA F,
               VORTEQ_PCP.LOTE_ENTRADA LE,
               VORTEQ_MAT.ALMOXARIFADO A,
               VORTEQ_PCP.LINHA_PRODUCAO LP,
               VORTEQ_PCP.TABELA_PCP OP,
               VORTEQ_PCP.FICHA_TECNICA FT
         WHERE LE.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO
           AND LE.ID_PARAMETRO_LOTE = L.ID_PARAMETRO_LOTE
           AND LE.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO
           AND L.ORIGEM = 'M'
           AND L.RENDIMENTO = 1
           AND NVL(G.APURACAO_RENDIMENTO, 'P') = 'P'
           AND PR.ID_GRUPO = G.ID_GRUPO(+)
           AND F.ID_FAMILIA(+) = OP.ID_FAMILIA
           AND LP.ID_LINHA_PRODUCAO = OP.ID_LINHA_PRODUCAO
           AND OP.ID_TABELA_PCP = LE.ID_TABELA_PCP
           AND PR.ID_FICHA_TECNICA = FT.ID_FICHA_TECNICA
           AND LE.DATA_PRODUCAO = :DATA_ABATE
           AND LP.CODIGO_EMPRESA = :CODIGO_EMPRESA
           AND (LE.DATA_CANCELAMENTO IS NULL OR TRUNC(LE.DATA_CANCELAMENTO) >= LE.DATA_PRODUCAO)
           AND PR.ID_GRUPO = :ID_GRUPO
        UNION ALL
        SELECT P.SEQUENCIAL_PRODUTO, P.PESO, A.CODIGO_ALMOXARIFADO
          FROM VORTEQ_PCP.PESAGEM_PRODUTO P,
               VORTEQ_PCP.PARAMETRO_LOTE L,
               VORTEQ_VEN.PRODUTO PR,
               VORTEQ_PCP.FICHA_TECNICA FT,
               VORTEQ_MAT.ALMOXARIFADO A
         WHERE P.ID_PARAMETRO_LOTE = L.ID_PARAMETRO_LOTE
           AND L.RENDIMENTO = 1
           AND P.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO
           AND PR.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO
           AND PR.ID_FICHA_TECNICA = FT.ID_FICHA_TECNICA
           AND L.ORIGEM = 'M'
           AND TRUNC(P.DATA_MOVIMENTO) = :DATA_ABATE
           AND P.CODIGO_EMPRESA = :CODIGO_EMPRESA
           AND PR.ID_GRUPO = :ID_GRUPO
        UNION ALL
        SELECT PR.SEQUENCIAL_PRODUTO, CC.QUANTIDADE, A.CODIGO_ALMOXARIFADO
          FROM VORTEQ_MAT.V_CONTA_CORRENTE_ESTOQUE CC,
               VORTEQ_VEN.PRODUTO PR,
               VORTEQ_MAT.ALMOXARIFADO A,
               VORTEQ_PCP.GRUPO GR,
               VORTEQ_PCP.FAMILIA F,
               VORTEQ_PCP.TABELA_PCP OP,
               VORTEQ_PCP.ITEM_TABELA_PCP IT,
               VORTEQ_VEN.CONTA_CORRENTE_PRODUTO CCP,
               VORTEQ_PCP.FICHA_TECNICA FT
         WHERE CC.CODIGO_MATERIAL = PR.CODIGO_MATERIAL
           AND PR.ID_GRUPO = GR.ID_GRUPO(+)
           AND GR.ID_FAMILIA = F.ID_FAMILIA(+)
           AND CC.DATA_SALDO = :DATA_ABATE
           AND A.CODIGO_ALMOXARIFADO = CC.CODIGO_ALMOXARIFADO
           AND A.CODIGO_EMPRESA = :CODIGO_EMPRESA
           AND CC.OPERACAO = 'E'
           AND CC.SEQUENCIAL_MATERIAL = CCP.CONTA_CORRENTE_ESTOQUE(+)
           AND IT.SEQUENCIAL_CONTA_CORRENTE = CCP.SEQUENCIAL_CONTA_CORRENTE
           AND PR.ID_FICHA_TECNICA = FT.ID_FICHA_TECNICA(+)
           AND OP.ID_TABELA_PCP = IT.ID_TABELA_PCP
           AND OP.ORIGEM = 'M'
           AND PR.ID_GRUPO = :ID_GRUPO
        UNION ALL
        SELECT E.SEQUENCIAL_PRODUTO, SUM(C.PESO1 + C.PESO2), A.CODIGO_ALMOXARIFADO
          FROM VORTEQ_PEC.CARCACA_PESAGEM C,
               VORTEQ_MAT.ALMOXARIFADO A,
               VORTEQ_PEC.ESPECIE_GADO E,
               VORTEQ_PEC.LOTE_ABATE L,
               VORTEQ_PEC.ORDEM_COMPRA_GADO O,
               VORTEQ_PCP.LINHA_PRODUCAO LP,
               VORTEQ_PCP.FICHA_TECNICA FT,
               VORTEQ_VEN.PRODUTO P
         WHERE C.ID_ESPECIE_GADO = E.ID_ESPECIE_GADO
           AND C.ID_LOTE_ABATE = L.ID_LOTE_ABATE
           AND C.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO
           AND L.ID_ORDEM_COMPRA_GADO = O.ID_ORDEM_COMPRA_GADO
           AND LP.ID_LINHA_PRODUCAO = O.ID_LINHA_PRODUCAO
           AND E.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO
           AND P.ID_FICHA_TECNICA = FT.ID_FICHA_TECNICA(+)
           AND L.DATA = :DATA_ABATE
           AND LP.CODIGO_EMPRESA = :CODIGO_EMPRESA
           AND P.ID_GRUPO = :ID_GRUPO
         GROUP BY E.SEQUENCIAL_PRODUTO, A.CODIGO_ALMOXARIFADO) X,
       VORTEQ_VEN.PRODUTO PR
 WHERE X.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO
 GROUP BY PR.ID_GRUPO, PR.CODIGO_PRODUTO, X.CODIGO_ALMOXARIFADO
 ORDER BY PR.CODIGO_PRODUTO, X.CODIGO_ALMOXARIFADO
)SQL"};

// Production balance of one order (:ID_TABELA_PCP): per product and
// warehouse, what the selected sources produced less what was weighed as
// production leftover in the same warehouse. Four statements are members of
// this one construction: they differ in their sources, in the key they carry
// as column 0, in the group filter and in the tagged conditions they leave
// out. CONFIG_VORTEQ takes part in source C without a condition, as the ERP
// wrote it.
namespace balance {

// Bits of ProductionBalance::sources; production() appends the selected sources in the order L, M,
// C, joined by UNION ALL.
enum Source : unsigned {
    L = 1u << 0,  // lots produced in the order
    M = 1u << 1,  // manual production entries of the order
    C = 1u << 2,  // carcasses of the order's slaughter day
};

// One bit per tagged condition: L tags in appendLots, M tags in appendManualEntries, C1 in
// appendCarcasses and S tags in leftovers. A bit set in leftOut drops that condition wherever it
// appears.
enum Tag : unsigned {
    L1 = 1u << 0, L2 = 1u << 1, L3 = 1u << 2,
    M1 = 1u << 3, M2 = 1u << 4, M3 = 1u << 5,
    C1 = 1u << 6,
    S1 = 1u << 7, S2 = 1u << 8, S3 = 1u << 9, S4 = 1u << 10,
};
// S4 is 1 << 10, so this is 2047, bits 0 to 10; a leftOut of everyTag drops every tagged
// condition.
inline constexpr unsigned everyTag = (S4 << 1) - 1;

}  // namespace balance

// One member of the balance family; assemble reads all five fields, and the shown members leave
// leftOut at 0.
struct ProductionBalance {
    // A mask of balance::Source bits; with none set, nothing stands between the brackets of the
    // union.
    unsigned sources;
    // Which key, if any, leads as unlabelled column 0; sequencialProduto also carries that column
    // through every inner level.
    ProductKey column0;
    // Adds balance::groupFilter, which names PR, so it needs joinsProduto; both shown members that
    // set it set joinsProduto too.
    bool groupFilter;
    bool joinsProduto;  // the result joined to VORTEQ_VEN.PRODUTO PR
    // A mask of balance::Tag bits; the default 0 keeps every condition.
    unsigned leftOut = 0;
};

namespace balance {

// Lots of the order: the quantity is the weight for products measured in KG and the count
// otherwise. Indent 1 because the text stands after the union's opening bracket or after " UNION
// ALL\n ", both leaving it at column 1.
constexpr void appendLots(StatementText& sql, bool carried, unsigned leftOut) {
    appendSelect(sql,
                 {.columns = {"PR.CODIGO_PRODUTO", carried ? "PR.SEQUENCIAL_PRODUTO" : "",
                              "DECODE(PR.CODIGO_UNIDADE_MEDIDA, 'KG', LE.PESO, LE.QUANTIDADE) QUANTIDADE",
                              "LE.CODIGO_ALMOXARIFADO"},
                  .from = {"VORTEQ_PCP.TABELA_PCP T", "VORTEQ_PCP.LOTE_ENTRADA LE", "VORTEQ_VEN.PRODUTO PR",
                           "VORTEQ_MAT.MATERIAL MT", "VORTEQ_PCP.LINHA_PRODUCAO LP", "VORTEQ_MAT.ALMOXARIFADO A",
                           "VORTEQ_PCP.FAMILIA F"},
                  .where = {{"T.ID_TABELA_PCP = LE.ID_TABELA_PCP"},
                            {"LE.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO"},
                            {"LE.ID_TABELA_PCP = :ID_TABELA_PCP"},
                            {"LE.ESPECIE_MOVIMENTO = 'PRD'", L1},
                            {"LE.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO"},
                            {"T.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO"},
                            {"LP.TIPO_PROCESSO <> 'B'", L2},
                            {"T.ID_FAMILIA = F.ID_FAMILIA(+)"},
                            {"T.OPERACAO <> 'C'", L3},
                            {"PR.MOVIMENTACAO_PRODUCAO <> 'M'"},
                            {"PR.CODIGO_MATERIAL = MT.CODIGO_MATERIAL"}}},
                 1, leftOut);
}

// Manual production entries of the order, KG products taking QUANTIDADE and others QUANTIDADE2;
// the columns match appendLots in number and order, as UNION ALL requires.
constexpr void appendManualEntries(StatementText& sql, bool carried, unsigned leftOut) {
    appendSelect(sql,
                 {.columns = {"PR.CODIGO_PRODUTO", carried ? "PR.SEQUENCIAL_PRODUTO" : "",
                              "DECODE(PR.CODIGO_UNIDADE_MEDIDA, 'KG', CC.QUANTIDADE, CC.QUANTIDADE2) QUANTIDADE",
                              "CC.CODIGO_ALMOXARIFADO"},
                  .from = {"VORTEQ_PCP.TABELA_PCP T", "VORTEQ_PCP.ITEM_TABELA_PCP I",
                           "VORTEQ_VEN.CONTA_CORRENTE_PRODUTO CC", "VORTEQ_VEN.PRODUTO PR", "VORTEQ_MAT.MATERIAL MT",
                           "VORTEQ_PCP.LINHA_PRODUCAO LP", "VORTEQ_MAT.ALMOXARIFADO A", "VORTEQ_PCP.FAMILIA F"},
                  .where = {{"T.ID_TABELA_PCP = I.ID_TABELA_PCP"},
                            {"I.SEQUENCIAL_CONTA_CORRENTE = CC.SEQUENCIAL_CONTA_CORRENTE"},
                            {"T.OPERACAO = 'P'", M1},
                            {"CC.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO"},
                            {"T.ID_TABELA_PCP = :ID_TABELA_PCP"},
                            {"CC.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO"},
                            {"PR.MOVIMENTACAO_PRODUCAO = 'M'", M2},
                            {"T.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO"},
                            {"LP.TIPO_PROCESSO <> 'B'", M3},
                            {"T.ID_FAMILIA = F.ID_FAMILIA(+)"},
                            {"PR.CODIGO_MATERIAL = MT.CODIGO_MATERIAL"}}},
                 1, leftOut);
}

// T2, the order row: the first per programming date and line.
inline constexpr std::string_view orderOfTheSlaughterDay = R"(
(SELECT DATA_PROGRAMACAO, DATA_ENCERRAMENTO, ID_TABELA_PCP, ID_LINHA_PRODUCAO
   FROM (SELECT OP.DATA_PROGRAMACAO, OP.DATA_ENCERRAMENTO, OP.ID_TABELA_PCP,
                OP.ID_LINHA_PRODUCAO,
                ROW_NUMBER() OVER (PARTITION BY OP.DATA_PROGRAMACAO, OP.ID_LINHA_PRODUCAO
                                   ORDER BY OP.DATA_PROGRAMACAO) LINHA
           FROM VORTEQ_PCP.TABELA_PCP OP,
                VORTEQ_PCP.LINHA_PRODUCAO LPC
          WHERE OP.ID_LINHA_PRODUCAO = LPC.ID_LINHA_PRODUCAO
            AND OP.ID_TABELA_PCP = :ID_TABELA_PCP
            AND OP.OPERACAO = 'P'
            AND OP.ORIGEM = 'M')
  WHERE LINHA = 1) T2)";

// Carcasses on the lines of the order's slaughter day: a KG product counts both weighings, any
// other counts 1 per carcass. Only slaughter lots with both closing date and closing user set take
// part. substr(1) drops T2's leading newline so its bracket stands on the FROM line.
constexpr void appendCarcasses(StatementText& sql, bool carried, unsigned leftOut) {
    appendSelect(sql,
                 {.columns = {"P.CODIGO_PRODUTO", carried ? "P.SEQUENCIAL_PRODUTO" : "",
                              "DECODE(P.CODIGO_UNIDADE_MEDIDA, 'KG', (CP.PESO1 + CP.PESO2), 1) QUANTIDADE",
                              "CP.CODIGO_ALMOXARIFADO"},
                  .from = {"VORTEQ_PEC.CARCACA_PESAGEM CP", "VORTEQ_PEC.ESPECIE_GADO EG", "VORTEQ_PEC.LOTE_ABATE LA",
                           "VORTEQ_PEC.ORDEM_COMPRA_GADO OCG", "VORTEQ_PCP.LINHA_PRODUCAO LP",
                           "VORTEQ_PCP.FICHA_TECNICA FT", "VORTEQ_VEN.PRODUTO P", "VORTEQ.CONFIG_VORTEQ CS",
                           orderOfTheSlaughterDay.substr(1)},
                  .where = {{"CP.ID_ESPECIE_GADO = EG.ID_ESPECIE_GADO"},
                            {"EG.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO"},
                            {"CP.ID_LOTE_ABATE = LA.ID_LOTE_ABATE"},
                            {"LA.ID_ORDEM_COMPRA_GADO = OCG.ID_ORDEM_COMPRA_GADO"},
                            {"OCG.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO"},
                            {"LP.ID_LINHA_PRODUCAO = T2.ID_LINHA_PRODUCAO"},
                            {"LP.TIPO_PROCESSO <> 'B'", C1},
                            {"T2.DATA_PROGRAMACAO = LA.DATA"},
                            {"LA.DATA_ENCERRAMENTO IS NOT NULL"},
                            {"LA.USUARIO_ENCERRAMENTO IS NOT NULL"},
                            {"P.ID_FICHA_TECNICA = FT.ID_FICHA_TECNICA(+)"}}},
                 1, leftOut);
}

// PRODUCAO: the union of the selected sources, summed per product and
// warehouse.
constexpr StatementText production(const ProductionBalance& b) {
    // Every branch, PRODUCAO's select and SOBRA take the same carried, so all of them have the
    // same number of columns.
    const bool carried = b.column0 == ProductKey::sequencialProduto;
    // The union is built in its own buffer and then placed as a single FROM item, where put()
    // shifts each of its lines right by the item's indent of 8.
    StatementText sources;
    sources << "(";
    bool first = true;
    // Pairs of source bit and builder, so the branch order stays fixed whatever bits are set.
    for (const auto& [source, append] : {std::pair{L, &appendLots}, std::pair{M, &appendManualEntries},
                                        std::pair{C, &appendCarcasses}}) {
        if ((b.sources & source) == 0) continue;
        // The separator goes before every branch but the first, so a single source yields just its
        // select.
        if (!first) sources << "\n UNION ALL\n ";
        append(sources, carried, b.leftOut);
        first = false;
    }
    // X is the alias the summing select below reads from.
    sources << ") X";

    StatementText sql;
    // The bracketed select becomes the inline view PRODUCAO; indent 1 is the column right after
    // the bracket.
    sql << "(";
    appendSelect(sql,
                 {.columns = {"X.CODIGO_PRODUTO", carried ? "X.SEQUENCIAL_PRODUTO" : "",
                              "SUM(X.QUANTIDADE) QUANTIDADE", "X.CODIGO_ALMOXARIFADO"},
                  .from = {sources.view()},
                  .where = {},
                  .groupBy = {"X.CODIGO_PRODUTO", carried ? "X.SEQUENCIAL_PRODUTO" : "", "X.CODIGO_ALMOXARIFADO"}},
                 1);
    // The alias the outer select and its outer joins refer to.
    sql << ") PRODUCAO";
    return sql;
}

// SOBRA: the leftovers weighed in the order's deboning.
constexpr StatementText leftovers(const ProductionBalance& b) {
    // Carries the sequence column exactly as production() does, so SOBRA can be joined to PRODUCAO
    // on product and warehouse.
    const bool carried = b.column0 == ProductKey::sequencialProduto;
    StatementText sql;
    sql << "(";
    // Only lots weighed in the deboning of the order's production orders whose lot parameter has
    // SOBRA_PRODUCAO and RENDIMENTO both 1, summed per product and warehouse.
    appendSelect(sql,
                 {.columns = {"PR.CODIGO_PRODUTO", carried ? "PR.SEQUENCIAL_PRODUTO" : "",
                              "SUM(DECODE(PR.CODIGO_UNIDADE_MEDIDA, 'KG', LE.PESO, LE.QUANTIDADE)) QUANTIDADE",
                              "LE.CODIGO_ALMOXARIFADO"},
                  .from = {"VORTEQ_VEN.PRODUTO PR", "VORTEQ_PCP.PARAMETRO_LOTE L", "VORTEQ_PEC.PESAGEM_DESOSSA PD",
                           "VORTEQ_PCP.GRUPO G", "VORTEQ_PCP.FAMILIA F", "VORTEQ_PCP.LOTE_ENTRADA LE",
                           "VORTEQ_PCP.LINHA_PRODUCAO LP", "VORTEQ_PCP.ORDEM_PRODUCAO O", "VORTEQ_PCP.TABELA_PCP OP",
                           "VORTEQ_MAT.ALMOXARIFADO A"},
                  .where = {{"LE.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO"},
                            {"LE.ID_PARAMETRO_LOTE = L.ID_PARAMETRO_LOTE"},
                            {"LE.ID_LOTE_ENTRADA = PD.ID_LOTE_ENTRADA"},
                            {"LE.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO"},
                            {"L.ORIGEM = 'P'", S1},
                            {"L.RENDIMENTO = 1"},
                            {"L.SOBRA_PRODUCAO = 1"},
                            {"NVL(G.APURACAO_RENDIMENTO, 'P') = 'P'", S2},
                            {"PR.ID_GRUPO = G.ID_GRUPO(+)"},
                            {"F.ID_FAMILIA(+) = OP.ID_FAMILIA"},
                            {"OP.OPERACAO <> 'C'", S3},
                            {"LP.ID_LINHA_PRODUCAO = OP.ID_LINHA_PRODUCAO"},
                            {"LP.TIPO_PROCESSO <> 'B'", S4},
                            {"O.ID_ORDEM_PRODUCAO = PD.ID_ORDEM_PRODUCAO"},
                            {"OP.ID_TABELA_PCP = O.ID_TABELA_PCP"},
                            {"OP.ID_TABELA_PCP = :ID_TABELA_PCP"}},
                  .groupBy = {"PR.CODIGO_PRODUTO", carried ? "PR.SEQUENCIAL_PRODUTO" : "", "LE.CODIGO_ALMOXARIFADO"}},
                 1, b.leftOut);
    sql << ") SOBRA";
    return sql;
}

// The leading newline lets the subquery be written aligned in the source; substr(1) removes it
// where the condition is used. It binds :SEQUENCIAL_PRODUTO and keeps the products of that
// product's groups.
inline constexpr std::string_view groupFilter = R"(
PR.ID_GRUPO IN (SELECT GM.ID_GRUPO
                  FROM VORTEQ_PCP.GRUPO_MATERIA_PRIMA GM
                 WHERE GM.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO))";

}  // namespace balance

constexpr StatementText assemble(const ProductionBalance& b) {
        // Only sequencialProduto carries the sequence column; codigoProduto reuses CODIGO_PRODUTO,
        // which every level already has.
        const bool carried = b.column0 == ProductKey::sequencialProduto;
    // Both inline views are built into their own buffers first and then copied in as FROM items,
    // so the whole statement must still fit StatementText's capacity.
    const StatementText producao = balance::production(b), sobra = balance::leftovers(b);
    // The outer joins keep products without leftovers: 100 produced and 12 left over in the same
    // warehouse gives 88, while no SOBRA row gives NVL 0, so 100.
    StatementText sql;
    // codigoProduto leads with PRODUCAO.CODIGO_PRODUTO and sequencialProduto with
    // PRODUCAO.SEQUENCIAL_PRODUTO; none leaves an empty item that is skipped, so "Produto" comes
    // first.
    appendSelect(sql, {.columns = {b.column0 == ProductKey::codigoProduto ? "PRODUCAO.CODIGO_PRODUTO"
                                   : carried                       ? "PRODUCAO.SEQUENCIAL_PRODUTO"
                                                                   : "",
                                   R"(TO_CHAR(PRODUCAO.CODIGO_PRODUTO) "Produto")",
                                   R"(SUM(PRODUCAO.QUANTIDADE - NVL(SOBRA.QUANTIDADE, 0)) "Quantidade")",
                                   R"(PRODUCAO.CODIGO_ALMOXARIFADO "Local")"},
                       .from = {producao.view(), sobra.view(), b.joinsProduto ? "VORTEQ_VEN.PRODUTO PR" : ""},
                       .where = {{"PRODUCAO.CODIGO_PRODUTO = SOBRA.CODIGO_PRODUTO(+)"},
                                 {"PRODUCAO.CODIGO_ALMOXARIFADO = SOBRA.CODIGO_ALMOXARIFADO(+)"},
                                 {b.joinsProduto ? "PRODUCAO.CODIGO_PRODUTO = PR.CODIGO_PRODUTO" : ""},
                                 {b.groupFilter ? balance::groupFilter.substr(1) : ""}},
                       .groupBy = {"PRODUCAO.CODIGO_PRODUTO", carried ? "PRODUCAO.SEQUENCIAL_PRODUTO" : "",
                                   "PRODUCAO.CODIGO_ALMOXARIFADO"},
                       .orderBy = {"PRODUCAO.CODIGO_PRODUTO"}});
    return sql;
}

// By-products of the slaughter order: the balance of lots (L) and manual
// entries (M), keyed by product code.
inline constexpr db::Statement qAbateSubprodutoSQL{"qAbateSubproduto", "TServicosIndustrial.Abate",
    builtStatement<ProductionBalance{
    .sources = balance::L | balance::M,
    .column0 = ProductKey::codigoProduto,
    .groupFilter = false,
    .joinsProduto = false}>.data()};

// Requisitions consumed for one product of the order, named by the key.
struct Requisitions {
    // By code the condition binds :CODIGO_PRODUTO; by sequence it binds :SEQUENCIAL_PRODUTO.
    ProductKey product;
};

// Requisition items of the order, summed per material and warehouse, with "Produto" being the
// material code. Items with no positive withdrawn quantity are left out, and a requisition counts
// only when its product has a matching VORTEQ_PCP.FICHA_TECNICA row.
constexpr StatementText assemble(const Requisitions& r) {
    StatementText sql;
    appendSelect(sql, {.columns = {R"(TO_CHAR(M.CODIGO_MATERIAL) "Produto")",
                                   R"(SUM(NVL(IR.QUANTIDADE_RETIRADA, 0)) "Quantidade")",
                                   R"(A.CODIGO_ALMOXARIFADO "Local")"},
                       .from = {"VORTEQ_MAT.REQUISICAO R", "VORTEQ_MAT.ITEM_REQUISICAO IR", "VORTEQ_MAT.ALMOXARIFADO A",
                                "VORTEQ_VEN.PRODUTO P", "VORTEQ_MAT.MATERIAL M", "VORTEQ_PCP.FICHA_TECNICA FT"},
                       .where = {{"R.ANO_REQUISICAO = IR.ANO_REQUISICAO"},
                                 {"R.NUMERO_REQUISICAO = IR.NUMERO_REQUISICAO"},
                                 {"R.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO"},
                                 {"IR.CODIGO_MATERIAL = M.CODIGO_MATERIAL"},
                                 {"IR.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO"},
                                 {"P.ID_FICHA_TECNICA = FT.ID_FICHA_TECNICA"},
                                 {r.product == ProductKey::codigoProduto
                                      ? "P.CODIGO_PRODUTO = :CODIGO_PRODUTO"
                                      : "P.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO"},
                                 {"R.ID_TABELA_PCP = :ID_TABELA_PCP"},
                                 {"IR.QUANTIDADE_RETIRADA > 0"}},
                       .groupBy = {"M.CODIGO_MATERIAL", "A.CODIGO_ALMOXARIFADO"}});
    return sql;
}

// The by-code member; assemble with sequencialProduto gives qDesossaApontamentoConsumo's text.
inline constexpr db::Statement qAbateSubprodutoConsumoSQL{"qAbateSubprodutoConsumo", "TServicosIndustrial.Abate",
    builtStatement<Requisitions{ProductKey::codigoProduto}>.data()};

// Slaughter orders whose carcasses this quartering order consumed.
inline constexpr db::Statement qQuarteioOPAbateSQL{"qQuarteioOPAbate", "TServicosIndustrial.Quarteio", R"SQL(
SELECT T.ID_TABELA_PCP OP_ABATE
  FROM VORTEQ_PCP.QUARTEIO Q,
       VORTEQ_PEC.CARCACA_PESAGEM CP,
       VORTEQ_PEC.LOTE_ABATE L,
       VORTEQ_PCP.TABELA_PCP T,
       VORTEQ_PCP.LINHA_PRODUCAO LP
 WHERE T.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO
   AND LP.TIPO_PROCESSO = 'M'
   AND L.DATA = T.DATA_PROGRAMACAO
   AND CP.ID_LOTE_ABATE = L.ID_LOTE_ABATE
   AND Q.ID_CARCACA_PESAGEM = CP.ID_CARCACA_PESAGEM
   AND Q.ID_TABELA_PCP = :ID_TABELA_PCP
   AND Q.DATA_ESTORNO IS NULL
 GROUP BY T.ID_TABELA_PCP
)SQL"};

// Carcasses quartered by the order, booked on the order or on its lots.
inline constexpr db::Statement qQuarteioConsumoSQL{"qQuarteioConsumo", "TServicosIndustrial.Quarteio", R"SQL(
SELECT P.SEQUENCIAL_PRODUTO,
       TO_CHAR(P.CODIGO_PRODUTO) "Produto",
       SUM(NVL(C.PESO1, 0) + NVL(C.PESO2, 0)) "Quantidade",
       C.CODIGO_ALMOXARIFADO "Local"
  FROM VORTEQ_PEC.CARCACA_PESAGEM C,
       VORTEQ_PEC.ESPECIE_GADO ESP,
       VORTEQ_VEN.PRODUTO P
 WHERE C.ID_ESPECIE_GADO = ESP.ID_ESPECIE_GADO
   AND ESP.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO(+)
   AND C.ID_CARCACA_PESAGEM IN (SELECT Q.ID_CARCACA_PESAGEM
                                  FROM VORTEQ_PCP.QUARTEIO Q
                                 WHERE Q.ID_TABELA_PCP = :ID_TABELA_PCP
                                   AND Q.DATA_ESTORNO IS NULL
                                UNION
                                SELECT Q.ID_CARCACA_PESAGEM
                                  FROM VORTEQ_PCP.QUARTEIO Q,
                                       VORTEQ_PCP.LOTE_ENTRADA L
                                 WHERE Q.ID_LOTE_ENTRADA = L.ID_LOTE_ENTRADA
                                   AND L.ID_TABELA_PCP = :ID_TABELA_PCP
                                   AND Q.ID_TABELA_PCP IS NULL
                                   AND Q.DATA_ESTORNO IS NULL)
 GROUP BY P.SEQUENCIAL_PRODUTO, P.DESCRICAO, P.CODIGO_PRODUTO, C.CODIGO_ALMOXARIFADO
)SQL"};

// Production of the order for the product groups of one consumed product:
// the balance of lots (L), manual entries (M) and carcasses (C).
inline constexpr db::Statement qQuarteioApontamentoSQL{"qQuarteioApontamento", "TServicosIndustrial.Quarteio",
    builtStatement<ProductionBalance{
    .sources = balance::L | balance::M | balance::C,
    .column0 = ProductKey::none,
    .groupFilter = true,
    .joinsProduto = true}>.data()};

// The order's notes text; the first row is sent, the lowest production
// order first.
inline constexpr db::Statement qDesossaNotasSQL{"qDesossaNotas", "TServicosIndustrial.Desossa", R"SQL(
SELECT O.OBSERVACAO NOTAS
  FROM VORTEQ_PCP.ORDEM_PRODUCAO O
 WHERE O.ID_TABELA_PCP = :ID_TABELA_PCP
   AND TRIM(O.OBSERVACAO) IS NOT NULL
 ORDER BY O.ID_ORDEM_PRODUCAO
)SQL"};

// Cuts weighed in the deboning of the order, leftover lots excluded.
inline constexpr db::Statement qDesossaConsumoSQL{"qDesossaConsumo", "TServicosIndustrial.Desossa", R"SQL(
SELECT X.SEQUENCIAL_PRODUTO,
       TO_CHAR(X.CODIGO_PRODUTO) "Produto",
       SUM(X.PESO) "Quantidade",
       X.CODIGO_ALMOXARIFADO "Local"
  FROM (SELECT P.SEQUENCIAL_PRODUTO,
               PR.CODIGO_PRODUTO,
               P.PESO,
               NVL((SELECT MAX(LE.CODIGO_ALMOXARIFADO)
                      FROM VORTEQ_PCP.LOTE_ENTRADA LE
                     WHERE LE.ID_LOTE_ENTRADA = P.ID_LOTE_ENTRADA),
                   EA.CODIGO_ALMOXARIFADO) CODIGO_ALMOXARIFADO
          FROM VORTEQ_PEC.PESAGEM_DESOSSA P,
               VORTEQ_VEN.PRODUTO PR,
               VORTEQ_PCP.PARAMETRO_LOTE L,
               VORTEQ_PCP.ORDEM_PRODUCAO O,
               VORTEQ_PCP.FAMILIA F,
               VORTEQ_PCP.LINHA_PRODUCAO LP,
               VORTEQ_PCP.TABELA_PCP OP,
               VORTEQ_MAT.ENDERECO_ALMOXARIFADO EA
         WHERE P.ID_PARAMETRO_LOTE = L.ID_PARAMETRO_LOTE
           AND P.ID_ORDEM_PRODUCAO = O.ID_ORDEM_PRODUCAO
           AND PR.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO
           AND P.ID_ENDERECO_ALMOXARIFADO = EA.ID_ENDERECO_ALMOXARIFADO(+)
           AND OP.ID_TABELA_PCP = O.ID_TABELA_PCP
           AND F.ID_FAMILIA = OP.ID_FAMILIA
           AND LP.ID_LINHA_PRODUCAO = OP.ID_LINHA_PRODUCAO
           AND OP.ID_TABELA_PCP = :ID_TABELA_PCP
           AND NOT EXISTS (SELECT 1
                             FROM VORTEQ_PCP.LOTE_ENTRADA LE,
                                  VORTEQ_PCP.PARAMETRO_LOTE L2
                            WHERE LE.ID_PARAMETRO_LOTE = L2.ID_PARAMETRO_LOTE
                              AND LE.ID_LOTE_ENTRADA = P.ID_LOTE_ENTRADA
                              AND L2.SOBRA_PRODUCAO = 1)) X
 GROUP BY X.SEQUENCIAL_PRODUTO, X.CODIGO_PRODUTO, X.CODIGO_ALMOXARIFADO
)SQL"};

// Production of the order for the product groups of one consumed cut: as
// qQuarteioApontamento, carrying the product's SEQUENCIAL_PRODUTO.
inline constexpr db::Statement qDesossaApontamentoSQL{"qDesossaApontamento", "TServicosIndustrial.Desossa",
    builtStatement<ProductionBalance{
    .sources = balance::L | balance::M | balance::C,
    .column0 = ProductKey::sequencialProduto,
    .groupFilter = true,
    .joinsProduto = true}>.data()};

// Requisitions consumed for one produced product of the order.
inline constexpr db::Statement qDesossaApontamentoConsumoSQL{"qDesossaApontamentoConsumo", "TServicosIndustrial.Desossa",
    builtStatement<Requisitions{ProductKey::sequencialProduto}>.data()};

}  // namespace molvanta::industrial
