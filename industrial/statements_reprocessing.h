/*
 * Holds compile-time db::Statement definitions: Oracle SQL for reprocessing orders and
 * reclassification documents, whose quoted column aliases are the names the results are read by.
 * The reprocessing statements bind the order id (:ID_TABELA_PCP). The production balance is
 * generated by builtStatement from a ProductionBalance description. The consumption statement also
 * binds :SEQUENCIAL_PRODUTO and skips weighings whose entry lot belongs to a parameter marked
 * SOBRA_PRODUCAO = 1. The reclassification statements bind :CHAVE and :TIPO, and each UNION ALL
 * branch compares :TIPO with its own constant ('NF', 'MP', 'EX', 'OP'), so only the matching
 * branch can return rows, with :CHAVE read as that branch's key.
 */
#pragma once

// Statements of the reprocessing and reclassification documents. The column
// labels are the wire vocabulary of the Protheus documents.

#include "db/statement_catalogue.h"
#include "industrial/statements_production.h"

namespace molvanta::industrial {

// Gives a row only when the PCP table entry has OPERACAO 'R' and its production line exists,
// because the join to LINHA_PRODUCAO has no (+) and is therefore inner. The same ID_TABELA_PCP
// fills both idDocumento and NrOrdemOP, and DATA_ENCERRAMENTO is returned as Emissao.
inline constexpr db::Statement qReprocessoSQL{"qReprocesso", "TServicosIndustrial.Reprocesso, TServicosIndustrial.DesfazerReprocesso", R"SQL(
SELECT T.CODIGO_EMPRESA "Filial",
       T.DATA_ENCERRAMENTO "Emissao",
       T.ID_TABELA_PCP "idDocumento",
       T.ID_TABELA_PCP "NrOrdemOP"
  FROM VORTEQ_PCP.TABELA_PCP T,
       VORTEQ_PCP.LINHA_PRODUCAO LP
 WHERE T.ID_LINHA_PRODUCAO = LP.ID_LINHA_PRODUCAO
   AND T.OPERACAO = 'R'
   AND T.ID_TABELA_PCP = :ID_TABELA_PCP
)SQL"};

// Production balance of the order: lots (L), manual entries (M) and
// carcasses (C). Unlike the slaughter, quartering and deboning balances it
// takes every movement, operation and line type.
inline constexpr db::Statement qReprocessoProdutoSQL{"qReprocessoProduto", "TServicosIndustrial.Reprocesso",
    builtStatement<ProductionBalance{
    .sources = balance::L | balance::M | balance::C,
    .column0 = ProductKey::sequencialProduto,
    .groupFilter = false,
    .joinsProduto = true,
    .leftOut = balance::everyTag}>.data()};

// Cuts weighed in the order for one produced product: those of its
// raw-material group, and those without a raw-material group.
inline constexpr db::Statement qReprocessoConsumoSQL{"qReprocessoConsumo", "TServicosIndustrial.Reprocesso", R"SQL(
SELECT TO_CHAR(PR.CODIGO_PRODUTO) "Produto",
       SUM(P.PESO) "Quantidade",
       EA.CODIGO_ALMOXARIFADO "Local"
  FROM VORTEQ_PEC.PESAGEM_DESOSSA P,
       VORTEQ_VEN.PRODUTO PR,
       VORTEQ_PCP.PARAMETRO_LOTE L,
       VORTEQ_PCP.ORDEM_PRODUCAO O,
       VORTEQ_PCP.FAMILIA F,
       VORTEQ_PCP.LINHA_PRODUCAO LP,
       VORTEQ_PCP.TABELA_PCP OP,
       VORTEQ_PCP.GRUPO_MATERIA_PRIMA GM,
       VORTEQ_PCP.GRUPO G,
       VORTEQ_VEN.PRODUTO PA,
       VORTEQ_MAT.ENDERECO_ALMOXARIFADO EA
 WHERE P.ID_PARAMETRO_LOTE = L.ID_PARAMETRO_LOTE(+)
   AND P.ID_ORDEM_PRODUCAO = O.ID_ORDEM_PRODUCAO
   AND PR.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO
   AND OP.ID_TABELA_PCP = O.ID_TABELA_PCP
   AND F.ID_FAMILIA = OP.ID_FAMILIA
   AND LP.ID_LINHA_PRODUCAO = OP.ID_LINHA_PRODUCAO
   AND P.SEQUENCIAL_PRODUTO = GM.SEQUENCIAL_PRODUTO(+)
   AND GM.ID_GRUPO = G.ID_GRUPO(+)
   AND P.ID_ENDERECO_ALMOXARIFADO = EA.ID_ENDERECO_ALMOXARIFADO(+)
   AND O.ID_TABELA_PCP = :ID_TABELA_PCP
   AND NOT EXISTS (SELECT 1
                     FROM VORTEQ_PCP.LOTE_ENTRADA LE,
                          VORTEQ_PCP.PARAMETRO_LOTE L2
                    WHERE LE.ID_PARAMETRO_LOTE = L2.ID_PARAMETRO_LOTE
                      AND LE.ID_LOTE_ENTRADA = P.ID_LOTE_ENTRADA
                      AND L2.SOBRA_PRODUCAO = 1)
   AND PA.ID_GRUPO = NVL(G.ID_GRUPO, PA.ID_GRUPO)
   AND PA.SEQUENCIAL_PRODUTO = :SEQUENCIAL_PRODUTO
 GROUP BY PR.CODIGO_PRODUTO, EA.CODIGO_ALMOXARIFADO
)SQL"};

// The documents of a reclassification: only the branch of the type code
// (:TIPO) can yield rows, and only when it has something to reclassify.
inline constexpr db::Statement qReclassificacaoSQL{"qReclassificacao", "TServicosIndustrial.Reclassificacao, TServicosIndustrial.DesfazerReclassificacao", R"SQL(
SELECT X.CODIGO_EMPRESA "Filial",
       X.NUMERO_DOCUMENTO "D3_DOC",
       X.ID_DOCUMENTO "IdDocumento"
  FROM (SELECT NE.CODIGO_EMPRESA,
               TO_CHAR(NE.NOTA_ENTRADA) NUMERO_DOCUMENTO,
               NE.SEQUENCIAL_NOTA_ENTRADA ID_DOCUMENTO
          FROM VORTEQ_MAT.NOTA_ENTRADA NE
         WHERE NE.SEQUENCIAL_NOTA_ENTRADA = :CHAVE
           AND 'NF' = :TIPO
           AND EXISTS (SELECT 1
                         FROM VORTEQ_MAT.ITEM_ENTRADA_COMPOSTO I,
                              VORTEQ_MAT.ITEM_ENTRADA IE,
                              VORTEQ_MAT.MATERIAL MATERIAL_NOTA,
                              VORTEQ_MAT.MATERIAL MATERIAL_ENTRADA,
                              VORTEQ_MAT.CONTA_CORRENTE_ESTOQUE CC,
                              VORTEQ_FIS.TIPO_ITEM_EFD TIE,
                              VORTEQ_VEN.PRODUTO PRODUTO_NOTA,
                              VORTEQ_VEN.PRODUTO PRODUTO_ENTRADA
                        WHERE I.SEQUENCIAL_ITEM_ENTRADA = IE.SEQUENCIAL_ITEM_ENTRADA
                          AND I.CODIGO_MATERIAL = MATERIAL_ENTRADA.CODIGO_MATERIAL
                          AND IE.CODIGO_MATERIAL = MATERIAL_NOTA.CODIGO_MATERIAL
                          AND CC.SEQUENCIAL_MATERIAL = I.SEQUENCIAL_ESTOQUE
                          AND MATERIAL_NOTA.CODIGO_MATERIAL = PRODUTO_NOTA.CODIGO_MATERIAL
                          AND MATERIAL_ENTRADA.CODIGO_MATERIAL = PRODUTO_ENTRADA.CODIGO_MATERIAL
                          AND I.SEQUENCIAL_NOTA_ENTRADA = NE.SEQUENCIAL_NOTA_ENTRADA
                          AND MATERIAL_ENTRADA.ID_TIPO_ITEM_EFD = TIE.ID_TIPO_ITEM_EFD)
        UNION ALL
        SELECT OC.CODIGO_EMPRESA,
               TO_CHAR(OC.ID_ORDEM_COMPRA_GADO) NUMERO_DOCUMENTO,
               A.ID_ACERTO ID_DOCUMENTO
          FROM VORTEQ_PEC.ACERTO A,
               VORTEQ_PEC.ORDEM_COMPRA_GADO OC
         WHERE OC.ID_ORDEM_COMPRA_GADO = A.ID_ORDEM_COMPRA_GADO
           AND A.ID_ACERTO = :CHAVE
           AND 'MP' = :TIPO
           AND EXISTS (SELECT 1
                         FROM VORTEQ_MAT.CONTA_CORRENTE_ESTOQUE CC,
                              VORTEQ_MAT.MATERIAL MT,
                              VORTEQ_FIS.TIPO_ITEM_EFD TIE
                        WHERE CC.ID_ACERTO IS NOT NULL
                          AND CC.ID_LOTE_ABATE_PRECO IS NOT NULL
                          AND CC.CODIGO_MATERIAL = MT.CODIGO_MATERIAL
                          AND MT.ID_TIPO_ITEM_EFD = TIE.ID_TIPO_ITEM_EFD
                          AND CC.ID_ACERTO = A.ID_ACERTO)
        UNION ALL
        SELECT PD.CODIGO_EMPRESA,
               TO_CHAR(PD.NUMERO_PEDIDO) NUMERO_DOCUMENTO,
               PD.SEQUENCIAL_PEDIDO ID_DOCUMENTO
          FROM VORTEQ_VEN.PEDIDO PD
         WHERE PD.SEQUENCIAL_ROMANEIO = :CHAVE
           AND 'EX' = :TIPO
           AND EXISTS (SELECT 1
                         FROM VORTEQ_VEN.ITEM_PEDIDO IP,
                              VORTEQ_VEN.CONTA_CORRENTE_PRODUTO CC,
                              VORTEQ_VEN.PRODUTO PR,
                              VORTEQ_VEN.PRODUTO PR2,
                              VORTEQ_VEN.ITEM_PEDIDO_LOTE IPL,
                              VORTEQ_MAT.MATERIAL MT,
                              VORTEQ_FIS.TIPO_ITEM_EFD TIE
                        WHERE IP.SEQ_CONTA_CORRENTE_ENTRADA = CC.SEQUENCIAL_CONTA_CORRENTE
                          AND PR.SEQUENCIAL_PRODUTO = CC.SEQUENCIAL_PRODUTO
                          AND IPL.SEQUENCIAL_ITEM_PEDIDO = IP.SEQUENCIAL_ITEM_PEDIDO
                          AND IPL.SEQUENCIAL_PRODUTO = PR2.SEQUENCIAL_PRODUTO
                          AND MT.CODIGO_MATERIAL = PR.CODIGO_MATERIAL
                          AND MT.ID_TIPO_ITEM_EFD = TIE.ID_TIPO_ITEM_EFD
                          AND IP.SEQUENCIAL_PEDIDO = PD.SEQUENCIAL_PEDIDO)
        UNION ALL
        SELECT T.CODIGO_EMPRESA,
               TO_CHAR(T.ID_TABELA_PCP) NUMERO_DOCUMENTO,
               T.ID_TABELA_PCP ID_DOCUMENTO
          FROM VORTEQ_PCP.TABELA_PCP T
         WHERE T.OPERACAO = 'C'
           AND T.ID_TABELA_PCP = :CHAVE
           AND 'OP' = :TIPO
           AND EXISTS (SELECT 1
                         FROM VORTEQ_PCP.ORDEM_PRODUCAO OP,
                              VORTEQ_PCP.ITEM_TABELA_PCP ITP,
                              VORTEQ_PCP.LOTE_ENTRADA LE,
                              VORTEQ_VEN.PRODUTO PR,
                              VORTEQ_VEN.PRODUTO PR2,
                              VORTEQ_MAT.MATERIAL MT,
                              VORTEQ_FIS.TIPO_ITEM_EFD TIE
                        WHERE T.ID_TABELA_PCP = OP.ID_TABELA_PCP
                          AND OP.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO
                          AND ITP.ID_TABELA_PCP = T.ID_TABELA_PCP
                          AND ITP.SEQUENCIAL_PRODUTO = PR2.SEQUENCIAL_PRODUTO
                          AND LE.SEQUENCIAL_PRODUTO = ITP.SEQUENCIAL_PRODUTO
                          AND LE.ID_TABELA_PCP = ITP.ID_TABELA_PCP
                          AND PR.CODIGO_MATERIAL = MT.CODIGO_MATERIAL
                          AND MT.ID_TIPO_ITEM_EFD = TIE.ID_TIPO_ITEM_EFD
                          AND T.OPERACAO = 'C')) X
)SQL"};

// The transformations of a reclassification (origin product into
// destination product); the "MP" branch gives material codes.
inline constexpr db::Statement qReclassificacaoProdutoSQL{"qReclassificacaoProduto", "TServicosIndustrial.Reclassificacao", R"SQL(
SELECT TO_CHAR(X.CODIGO_MATERIAL_ORI) "aD3_COD",
       X.CODIGO_ALMOXARIFADO "aD3_LOCAL",
       NULL "aD3_LOCALIZ",
       TO_CHAR(X.CODIGO_MATERIAL_DEST) "bD3_COD",
       X.CODIGO_ALMOXARIFADO "bD3_LOCAL",
       NULL "bD3_LOCALIZ",
       X.QTDE_DEST "D3_QUANT"
  FROM (SELECT PRODUTO_NOTA.CODIGO_PRODUTO CODIGO_MATERIAL_ORI,
               PRODUTO_ENTRADA.CODIGO_PRODUTO CODIGO_MATERIAL_DEST,
               CC.QUANTIDADE QTDE_DEST,
               NE.DATA_EMISSAO DT_MOV,
               CC.CODIGO_ALMOXARIFADO
          FROM VORTEQ_MAT.NOTA_ENTRADA NE,
               VORTEQ_MAT.ITEM_ENTRADA_COMPOSTO I,
               VORTEQ_MAT.ITEM_ENTRADA IE,
               VORTEQ_MAT.MATERIAL MATERIAL_NOTA,
               VORTEQ_MAT.MATERIAL MATERIAL_ENTRADA,
               VORTEQ_MAT.CONTA_CORRENTE_ESTOQUE CC,
               VORTEQ_FIS.TIPO_ITEM_EFD TIE,
               VORTEQ_VEN.PRODUTO PRODUTO_NOTA,
               VORTEQ_VEN.PRODUTO PRODUTO_ENTRADA
         WHERE I.SEQUENCIAL_ITEM_ENTRADA = IE.SEQUENCIAL_ITEM_ENTRADA
           AND I.CODIGO_MATERIAL = MATERIAL_ENTRADA.CODIGO_MATERIAL
           AND IE.CODIGO_MATERIAL = MATERIAL_NOTA.CODIGO_MATERIAL
           AND CC.SEQUENCIAL_MATERIAL = I.SEQUENCIAL_ESTOQUE
           AND MATERIAL_NOTA.CODIGO_MATERIAL = PRODUTO_NOTA.CODIGO_MATERIAL
           AND MATERIAL_ENTRADA.CODIGO_MATERIAL = PRODUTO_ENTRADA.CODIGO_MATERIAL
           AND I.SEQUENCIAL_NOTA_ENTRADA = NE.SEQUENCIAL_NOTA_ENTRADA
           AND MATERIAL_ENTRADA.ID_TIPO_ITEM_EFD = TIE.ID_TIPO_ITEM_EFD
           AND NE.SEQUENCIAL_NOTA_ENTRADA = :CHAVE
           AND 'NF' = :TIPO
        UNION ALL
        SELECT M.CODIGO_MATERIAL_ORI,
               M.CODIGO_MATERIAL_DEST,
               SUM(M.QTDE_DEST) QTDE_DEST,
               M.DT_MOV,
               M.CODIGO_ALMOXARIFADO
          FROM (SELECT TO_CHAR(MAX(DECODE(CC.OPERACAO, 'S', CC.CODIGO_MATERIAL))) CODIGO_MATERIAL_ORI,
                       TO_CHAR(MAX(DECODE(CC.OPERACAO, 'E', CC.CODIGO_MATERIAL))) CODIGO_MATERIAL_DEST,
                       SUM(DECODE(CC.OPERACAO, 'E', CC.QUANTIDADE)) QTDE_DEST,
                       CC.DATA_SALDO DT_MOV,
                       CC.CODIGO_ALMOXARIFADO
                  FROM VORTEQ_MAT.CONTA_CORRENTE_ESTOQUE CC,
                       VORTEQ_MAT.MATERIAL MT,
                       VORTEQ_FIS.TIPO_ITEM_EFD TIE
                 WHERE CC.ID_ACERTO IS NOT NULL
                   AND CC.ID_LOTE_ABATE_PRECO IS NOT NULL
                   AND CC.CODIGO_MATERIAL = MT.CODIGO_MATERIAL
                   AND MT.ID_TIPO_ITEM_EFD = TIE.ID_TIPO_ITEM_EFD
                   AND CC.ID_ACERTO = :CHAVE
                   AND 'MP' = :TIPO
                 GROUP BY CC.ID_LOTE_ABATE_PRECO, CC.DATA_SALDO, CC.CODIGO_ALMOXARIFADO) M
         GROUP BY M.CODIGO_MATERIAL_ORI, M.CODIGO_MATERIAL_DEST, M.DT_MOV, M.CODIGO_ALMOXARIFADO
        UNION ALL
        SELECT PR2.CODIGO_PRODUTO CODIGO_MATERIAL_ORI,
               PR.CODIGO_PRODUTO CODIGO_MATERIAL_DEST,
               SUM(IPL.PESO) QTDE_DEST,
               CC.DATA_SALDO DT_MOV,
               CC.CODIGO_ALMOXARIFADO
          FROM VORTEQ_VEN.ITEM_PEDIDO IP,
               VORTEQ_VEN.CONTA_CORRENTE_PRODUTO CC,
               VORTEQ_VEN.PRODUTO PR,
               VORTEQ_VEN.PRODUTO PR2,
               VORTEQ_VEN.ITEM_PEDIDO_LOTE IPL,
               VORTEQ_MAT.MATERIAL MT,
               VORTEQ_FIS.TIPO_ITEM_EFD TIE,
               VORTEQ_VEN.PEDIDO PD
         WHERE IP.SEQ_CONTA_CORRENTE_ENTRADA = CC.SEQUENCIAL_CONTA_CORRENTE
           AND PR.SEQUENCIAL_PRODUTO = CC.SEQUENCIAL_PRODUTO
           AND IPL.SEQUENCIAL_ITEM_PEDIDO = IP.SEQUENCIAL_ITEM_PEDIDO
           AND IPL.SEQUENCIAL_PRODUTO = PR2.SEQUENCIAL_PRODUTO
           AND MT.CODIGO_MATERIAL = PR.CODIGO_MATERIAL
           AND MT.ID_TIPO_ITEM_EFD = TIE.ID_TIPO_ITEM_EFD
           AND IP.SEQUENCIAL_PEDIDO = PD.SEQUENCIAL_PEDIDO
           AND PD.SEQUENCIAL_ROMANEIO = :CHAVE
           AND 'EX' = :TIPO
         GROUP BY PR2.CODIGO_PRODUTO, PR.CODIGO_PRODUTO, CC.DATA_SALDO, CC.CODIGO_ALMOXARIFADO
        UNION ALL
        SELECT PR.CODIGO_PRODUTO CODIGO_MATERIAL_ORI,
               PR2.CODIGO_PRODUTO CODIGO_MATERIAL_DEST,
               SUM(LE.PESO) QTDE_DEST,
               T.DATA_PROGRAMACAO DT_MOV,
               LE.CODIGO_ALMOXARIFADO
          FROM VORTEQ_PCP.TABELA_PCP T,
               VORTEQ_PCP.ORDEM_PRODUCAO OP,
               VORTEQ_PCP.ITEM_TABELA_PCP ITP,
               VORTEQ_PCP.LOTE_ENTRADA LE,
               VORTEQ_VEN.PRODUTO PR,
               VORTEQ_VEN.PRODUTO PR2,
               VORTEQ_MAT.MATERIAL MT,
               VORTEQ_FIS.TIPO_ITEM_EFD TIE
         WHERE T.ID_TABELA_PCP = OP.ID_TABELA_PCP
           AND OP.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO
           AND ITP.ID_TABELA_PCP = T.ID_TABELA_PCP
           AND ITP.SEQUENCIAL_PRODUTO = PR2.SEQUENCIAL_PRODUTO
           AND LE.SEQUENCIAL_PRODUTO = ITP.SEQUENCIAL_PRODUTO
           AND LE.ID_TABELA_PCP = ITP.ID_TABELA_PCP
           AND PR.CODIGO_MATERIAL = MT.CODIGO_MATERIAL
           AND MT.ID_TIPO_ITEM_EFD = TIE.ID_TIPO_ITEM_EFD
           AND T.OPERACAO = 'C'
           AND T.ID_TABELA_PCP = :CHAVE
           AND 'OP' = :TIPO
         GROUP BY PR.CODIGO_PRODUTO, T.DATA_PROGRAMACAO, PR2.CODIGO_PRODUTO, LE.CODIGO_ALMOXARIFADO) X
 WHERE X.CODIGO_MATERIAL_ORI <> X.CODIGO_MATERIAL_DEST
 ORDER BY X.DT_MOV, X.CODIGO_MATERIAL_ORI
)SQL"};

}  // namespace molvanta::industrial
