/*
 * Holds the SQL of the stock count and shipping manifest documents as constant statements, each
 * with a name, a text naming its TServicosIndustrial callers, and the query. The count statement
 * adds the weights of counted lots and of bar-code weighings per product, both filtered by the
 * same :ID_INVENTARIO, and groups them under the warehouse's company. A product weighed both ways
 * gives one summed row. The manifest statement gives the header and the order statement its lines,
 * both bound to :sequencial_romaneio; a line takes its weight when the unit type is 'P', else its
 * shipped quantity.
 */
#pragma once

#include "db/statement_catalogue.h"

// Statements of the stock count and shipping manifest documents. The column
// labels are the wire vocabulary of the Protheus documents.
namespace molvanta::industrial {

// One row per counted product: lot weights and bar-code weights summed.
inline constexpr db::Statement qInventarioSQL{"qInventario", "TServicosIndustrial.Inventario, TServicosIndustrial.DesfazerInventario", R"SQL(
SELECT A.CODIGO_EMPRESA "Filial",
       I.ID_INVENTARIO "B7_DOC",
       I.DATA "B7_DATA",
       TO_CHAR(TMP.CODIGO_PRODUTO) "B7_COD",
       NVL(SUM(TMP.PESO_TOTAL), 0) "B7_QUANT",
       I.ID_INVENTARIO "idDocumento"
  FROM (SELECT IP.ID_INVENTARIO,
               P.CODIGO_PRODUTO,
               NVL(LE.PESO, 0) PESO_TOTAL
          FROM VORTEQ_PCP.LOTE_ENTRADA LE,
               VORTEQ_VEN.PRODUTO P,
               VORTEQ_PCP.INVENTARIO_CONTAGEM IC,
               VORTEQ_PCP.INVENTARIO_PRODUTO IP
         WHERE IC.ID_LOTE_ENTRADA = LE.ID_LOTE_ENTRADA
           AND LE.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO
           AND IC.ID_INVENTARIO_PRODUTO = IP.ID_INVENTARIO_PRODUTO
           AND IP.ID_INVENTARIO = :ID_INVENTARIO
        UNION ALL
        SELECT IC.ID_INVENTARIO,
               P.CODIGO_PRODUTO,
               NVL(IC.PESO, 0) PESO_TOTAL
          FROM VORTEQ_PCP.INVENTARIO_CODBAR IC,
               VORTEQ_VEN.PRODUTO P
         WHERE IC.SEQUENCIAL_PRODUTO = P.SEQUENCIAL_PRODUTO
           AND IC.ID_INVENTARIO = :ID_INVENTARIO) TMP,
       VORTEQ_PCP.INVENTARIO I,
       VORTEQ_MAT.ALMOXARIFADO A
 WHERE TMP.ID_INVENTARIO = I.ID_INVENTARIO
   AND I.CODIGO_ALMOXARIFADO = A.CODIGO_ALMOXARIFADO
 GROUP BY A.CODIGO_EMPRESA, I.ID_INVENTARIO, I.DATA, TMP.CODIGO_PRODUTO
)SQL"};

// The carrier join is outer, so a manifest without a carrier still yields its row with ZCA_TRANSP
// null; tare and total weight go as fixed zeros, and the manifest's sequence fills both ZCA_NUMROM
// and IdDocumento.
inline constexpr db::Statement qRomaneioSQL{"qRomaneio", "TServicosIndustrial.RomaneioExpedicao, TServicosIndustrial.DesfazerRomaneioExpedicao", R"SQL(
SELECT r.codigo_empresa "FILIAL",
       r.sequencial_romaneio "ZCA_NUMROM",
       r.data "ZCA_DEMISS",
       r.data_saida "ZCA_DTHORA",
       r.numero_lacre "ZCA_LACRE",
       0 "ZCA_TARA",
       r.placa_veiculo "ZCA_PLACA",
       0 "ZCA_PTOTAL",
       r.codigo_modalidade_frete "ZCA_FRETE",
       t.sequencial_transportadora "ZCA_TRANSP",
       r.sequencial_romaneio "IdDocumento"
  FROM vorteq_ven.romaneio r,
       vorteq_ven.transportadora t
 WHERE r.sequencial_transportadora = t.sequencial_transportadora(+)
   AND r.sequencial_romaneio = :sequencial_romaneio
)SQL"};

// Order lines of the manifest: the weight of items sold by weight, else the
// quantity shipped; lines with nothing shipped are left out.
inline constexpr db::Statement qPedidoSQL{"qPedido", "TServicosIndustrial.RomaneioExpedicao", R"SQL(
SELECT pd.numero_pedido "ZCB_PEDIDO",
       c.cgc "ZCB_CGC",
       to_char(p.codigo_produto) "ZCB_PRODUT",
       decode(i.tipo_unidade_medida, 'P', i.quantidade_peso, i.quantidade_expedido) "ZCB_QTDVEN"
  FROM vorteq_ven.pedido pd,
       vorteq_fin.cliente c,
       vorteq_ven.item_pedido i,
       vorteq_ven.produto p
 WHERE pd.codigo_cliente = c.codigo_cliente
   AND i.sequencial_produto = p.sequencial_produto
   AND pd.sequencial_pedido = i.sequencial_pedido
   AND decode(i.tipo_unidade_medida, 'P', i.quantidade_peso, i.quantidade_expedido) > 0
   AND pd.sequencial_romaneio = :sequencial_romaneio
)SQL"};

}  // namespace molvanta::industrial
