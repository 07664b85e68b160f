/*
 * Holds eight Oracle statements as db::Statement constants, each built from a name, a string
 * listing TServicosIndustrial routines and the SQL text. They come in pairs of a header query and
 * an item query. The header query selects the F1_ header fields plus a document id. The item query
 * binds a parameter named like a key column the header query selects: ID_NOTA_FISCAL_PRODUTOR,
 * SEQUENCIAL_NOTA_ENTRADA or id_nota_fiscal. So the item query can only run after its header row
 * has been read. Optional joins use Oracle's (+) outer-join marker, so a missing partner row
 * leaves NULL columns instead of dropping the row.
 */
#pragma once

#include "db/statement_catalogue.h"

// Statements of the receiving, return and settlement documents: a main
// statement whose rows become documents and an item statement per row.
// The column labels are the wire vocabulary of the Protheus documents.
namespace molvanta::industrial {

// Producer notes of the purchase order a cattle receiving belongs to.
inline constexpr db::Statement qNotaProdutorSQL{"qNotaProdutor", "TServicosIndustrial.RecebimentoAnimais, TServicosIndustrial.DesfazerRecebimentoAnimais", R"SQL(
SELECT N.ID_NOTA_FISCAL_PRODUTOR,
       OC.CODIGO_EMPRESA "Filial",
       CASE WHEN N.CODIGO_NATUREZA_OPERACAO IN (1901, 2901) THEN 'B' ELSE 'N' END "F1_TIPO",
       NVL(N.MODELO_DOCUMENTO_FISCAL, 4) "F1_TPCOMPL",
       '' "F1_FORMUL",
       N.NUMERO_NOTA_FISCAL_PRODUTOR "F1_DOC",
       N.SERIE "F1_SERIE",
       P.CPF_CNPJ "XX_CGC",
       N.ESPECIE "F1_ESPECIE",
       TRUNC(N.DATA_EMISSAO) "F1_EMISSAO",
       TRUNC(N.DATA_ENTRADA) "F1_DTDIGIT",
       RG.ID_RECEBIMENTO_GADO "IdDocumento"
  FROM VORTEQ_PEC.RECEBIMENTO_GADO RG,
       VORTEQ_PEC.ORDEM_COMPRA_GADO OC,
       VORTEQ_PEC.NOTA_FISCAL_PRODUTOR N,
       VORTEQ_VEN.ENTIDADE P,
       VORTEQ_PEC.PROPRIEDADE_RURAL PR,
       VORTEQ_MAT.NATUREZA_OPERACAO O,
       VORTEQ_FIS.CONTROLE_TIMBRADO CT
 WHERE N.ID_ENTIDADE = P.ID_ENTIDADE
   AND N.ID_PROPRIEDADE_RURAL = PR.ID_PROPRIEDADE_RURAL(+)
   AND N.CODIGO_NATUREZA_OPERACAO = O.CODIGO_NATUREZA_OPERACAO
   AND N.ID_CONTROLE_TIMBRADO = CT.ID_CONTROLE_TIMBRADO(+)
   AND N.ID_ORDEM_COMPRA_GADO = OC.ID_ORDEM_COMPRA_GADO
   AND RG.ID_ORDEM_COMPRA_GADO = OC.ID_ORDEM_COMPRA_GADO
   AND RG.ID_RECEBIMENTO_GADO = :ID_RECEBIMENTO_GADO
)SQL"};

// The warehouse comes from every producer's related warehouse, not only
// this note's producer (kept as the ERP wrote it).
inline constexpr db::Statement qItemNotaProdutorSQL{"qItemNotaProdutor", "TServicosIndustrial.RecebimentoAnimais", R"SQL(
SELECT TO_CHAR(P.CODIGO_PRODUTO) "D1_COD",
       I.QUANTIDADE "D1_QUANT",
       ROUND(I.VALOR / I.QUANTIDADE, 2) "D1_VUNIT",
       I.VALOR "D1_TOTAL",
       NVL((SELECT MIN(A.CODIGO_ALMOXARIFADO)
              FROM VORTEQ_MAT.ALMOXARIFADO A,
                   VORTEQ_PEC.NOTA_FISCAL_PRODUTOR N2
             WHERE A.ID_ENTIDADE_RELACIONADA = N2.ID_ENTIDADE),
           P.CODIGO_ALMOXARIFADO) "D1_LOCAL",
       NULL "D1_NFORI",
       NULL "D1_SERIORI",
       NULL "D1_ITEMORI"
  FROM VORTEQ_PEC.ITEM_NOTA_FISCAL_PRODUTOR I,
       VORTEQ_PEC.ESPECIE_GADO E,
       VORTEQ_VEN.PRODUTO P
 WHERE I.ID_NOTA_FISCAL_PRODUTOR = :ID_NOTA_FISCAL_PRODUTOR
   AND E.CODIGO_MATERIAL_RECEBIMENTO = P.CODIGO_MATERIAL(+)
   AND I.ID_ESPECIE_GADO = E.ID_ESPECIE_GADO
)SQL"};

// Company and entity are plain equalities: a receiving without its entry
// note yields no row.
inline constexpr db::Statement qRecepcaoProdutoSQL{"qRecepcaoProduto", "TServicosIndustrial.RecepcaoProduto, TServicosIndustrial.DesfazerRecepcaoProduto", R"SQL(
SELECT NE.SEQUENCIAL_NOTA_ENTRADA,
       RP.CODIGO_EMPRESA FILIAL,
       'N' F1_TIPO,
       1 F1_TPCOMPL,
       NULL F1_FORMUL,
       NE.NOTA_ENTRADA F1_DOC,
       NE.SERIE F1_SERIE,
       E.CPF_CNPJ XX_CGC,
       NE.ESPECIE F1_ESPECIE,
       NE.DATA_EMISSAO F1_EMISSAO,
       NE.DATA_ENTRADA F1_DTDIGIT,
       RP.ID_RECEPCAO_PRODUTO IDDOCUMENTO
  FROM VORTEQ_VEN.RECEPCAO_PRODUTO RP,
       VORTEQ_VEN.ENTIDADE E,
       (SELECT N.SEQUENCIAL_NOTA_ENTRADA,
               N.NOTA_ENTRADA,
               N.SERIE,
               N.ESPECIE,
               N.CODIGO_EMPRESA,
               N.DATA_EMISSAO,
               N.DATA_ENTRADA,
               NVL(FR.ID_ENTIDADE, CL.ID_ENTIDADE) ID_ENTIDADE
          FROM VORTEQ_MAT.NOTA_ENTRADA N,
               VORTEQ_MAT.FORNECEDOR FR,
               VORTEQ_FIN.CLIENTE CL
         WHERE N.CODIGO_FORNECEDOR = FR.CODIGO_FORNECEDOR(+)
           AND N.CODIGO_CLIENTE = CL.CODIGO_CLIENTE(+)) NE
 WHERE RP.ID_ENTIDADE = E.ID_ENTIDADE
   AND RP.NUMERO_NOTA_ENTRADA = NE.NOTA_ENTRADA(+)
   AND RP.SERIE = NE.SERIE(+)
   AND RP.CODIGO_EMPRESA = NE.CODIGO_EMPRESA
   AND RP.ID_ENTIDADE = NE.ID_ENTIDADE
   AND RP.ID_RECEPCAO_PRODUTO = :ID_RECEPCAO_PRODUTO
)SQL"};

// Item rows of a product receiving, one per product, unit price, unit of measure and warehouse. It
// needs both the receiving id and the entry-note sequence read from the header row. Prices come
// from the entry note's items matched on material through an outer join. A NULL sequence, or a
// product absent from that note, therefore gives NULL D1_VUNIT and D1_TOTAL. D1_QUANT is always
// the summed weight, but D1_TOTAL multiplies by weight only for unit 'KG'. Example: weights 100
// and 150, quantities 2 and 3, price 4 give total 1000 under KG and 20 otherwise, with D1_QUANT
// 250 in both cases. A material listed at two distinct prices splits into one row per price.
inline constexpr db::Statement qItemRecepcaoProdutoSQL{"qItemRecepcaoProduto", "TServicosIndustrial.RecepcaoProduto", R"SQL(
SELECT PR.CODIGO_PRODUTO D1_COD,
       SUM(IRP.PESO) D1_QUANT,
       N.VALOR_UNITARIO D1_VUNIT,
       CASE WHEN N.CODIGO_UNIDADE_MEDIDA = 'KG' THEN SUM(IRP.PESO) * N.VALOR_UNITARIO
            ELSE SUM(IRP.QUANTIDADE) * N.VALOR_UNITARIO END D1_TOTAL,
       RP.CODIGO_ALMOXARIFADO D1_LOCAL,
       NULL D1_NFORI,
       NULL D1_SERIORI,
       NULL D1_ITEMORI
  FROM VORTEQ_VEN.RECEPCAO_PRODUTO RP,
       VORTEQ_VEN.ITEM_RECEPCAO_PRODUTO IRP,
       VORTEQ_VEN.PRODUTO PR,
       (SELECT DISTINCT IE.CODIGO_MATERIAL, IE.CODIGO_UNIDADE_MEDIDA, IE.VALOR_UNITARIO
          FROM VORTEQ_MAT.ITEM_ENTRADA IE
         WHERE IE.SEQUENCIAL_NOTA_ENTRADA = :SEQUENCIAL_NOTA_ENTRADA) N
 WHERE IRP.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO
   AND PR.CODIGO_MATERIAL = N.CODIGO_MATERIAL(+)
   AND RP.ID_RECEPCAO_PRODUTO = IRP.ID_RECEPCAO_PRODUTO
   AND RP.ID_RECEPCAO_PRODUTO = :ID_RECEPCAO_PRODUTO
 GROUP BY PR.CODIGO_PRODUTO, N.VALOR_UNITARIO, N.CODIGO_UNIDADE_MEDIDA, RP.CODIGO_ALMOXARIFADO
)SQL"};

// Header of a physical return batch, bound by :id_lote_devolucao. Both F1_EMISSAO and F1_DTDIGIT
// take the batch date rather than the note's dates. XX_CGC comes from the customer's cgc column
// rather than from an entity table. The entry note is outer-joined, so a batch without a note
// still yields a row. In that row the note number, series, species and sequence are NULL, and that
// NULL sequence is what the item query then binds. The occurrence report and its order are plain
// joins, so a batch whose report or order is missing yields no row. No column of the order is
// selected.
inline constexpr db::Statement qDevolucaoFisicaSQL{"qDevolucaoFisica", "TServicosIndustrial.DevolucaoFisica, TServicosIndustrial.DesfazerDevolucaoFisica", R"SQL(
SELECT ne.sequencial_nota_entrada,
       b.codigo_empresa FILIAL,
       'N' F1_TIPO,
       1 F1_TPCOMPL,
       NULL F1_FORMUL,
       ne.nota_entrada F1_DOC,
       ne.serie F1_SERIE,
       c.cgc XX_CGC,
       ne.especie F1_ESPECIE,
       l.data F1_EMISSAO,
       l.data F1_DTDIGIT,
       l.id_lote_devolucao IDDOCUMENTO
  FROM vorteq_ven.lote_devolucao l,
       vorteq_ven.boletim_ocorrencia_dev b,
       vorteq_mat.nota_entrada ne,
       vorteq_ven.pedido p,
       vorteq_fin.cliente c
 WHERE l.codigo_cliente = c.codigo_cliente
   AND b.sequencial_pedido = p.sequencial_pedido
   AND l.id_boletim_ocorrencia_dev = b.id_boletim_ocorrencia_dev
   AND l.sequencial_nota_entrada = ne.sequencial_nota_entrada(+)
   AND l.id_lote_devolucao = :id_lote_devolucao
)SQL"};

// Item rows of a return batch, read straight from the batch items by ID_LOTE_DEVOLUCAO without
// joining the batch itself. It follows the same pricing as the product receiving items: prices are
// matched on material from the header's entry note, D1_QUANT is summed weight, and D1_TOTAL uses
// weight only when the unit is 'KG'. The warehouse here is per item and is part of the grouping.
// So product 7 returned into warehouses 1 and 2 comes back as two rows, each with its own sums.
// When the header row had no entry note, the bound sequence is NULL, so price and total come back
// NULL.
inline constexpr db::Statement qItemDevolucaoFisicaSQL{"qItemDevolucaoFisica", "TServicosIndustrial.DevolucaoFisica", R"SQL(
SELECT PR.CODIGO_PRODUTO D1_COD,
       SUM(IL.PESO) D1_QUANT,
       N.VALOR_UNITARIO D1_VUNIT,
       CASE WHEN N.CODIGO_UNIDADE_MEDIDA = 'KG' THEN SUM(IL.PESO) * N.VALOR_UNITARIO
            ELSE SUM(IL.QUANTIDADE) * N.VALOR_UNITARIO END D1_TOTAL,
       IL.CODIGO_ALMOXARIFADO D1_LOCAL,
       NULL D1_NFORI,
       NULL D1_SERIORI,
       NULL D1_ITEMORI
  FROM VORTEQ_VEN.ITEM_LOTE_DEVOLUCAO IL,
       VORTEQ_VEN.PRODUTO PR,
       (SELECT DISTINCT IE.CODIGO_MATERIAL, IE.CODIGO_UNIDADE_MEDIDA, IE.VALOR_UNITARIO
          FROM VORTEQ_MAT.ITEM_ENTRADA IE
         WHERE IE.SEQUENCIAL_NOTA_ENTRADA = :SEQUENCIAL_NOTA_ENTRADA) N
 WHERE IL.SEQUENCIAL_PRODUTO = PR.SEQUENCIAL_PRODUTO
   AND PR.CODIGO_MATERIAL = N.CODIGO_MATERIAL(+)
   AND IL.ID_LOTE_DEVOLUCAO = :ID_LOTE_DEVOLUCAO
 GROUP BY PR.CODIGO_PRODUTO, N.VALOR_UNITARIO, N.CODIGO_UNIDADE_MEDIDA, IL.CODIGO_ALMOXARIFADO
)SQL"};

// The fiscal notes of a rancher settlement, minus the producer notes that
// the cattle receiving of its purchase order already sent. Columns 2-12 are
// the entry layout (SD1), 13-17 the return layout (SC6).
inline constexpr db::Statement qNotaAcertoSQL{"qNotaAcerto", "TServicosIndustrial.AcertoPecuarista, TServicosIndustrial.DesfazerAcertoPecuarista", R"SQL(
SELECT tmp.id_nota_fiscal,
       tmp.tipo_nota,
       tmp.codigo_empresa "Filial",
       tmp.tipo_nota "F1_TIPO",
       1 "F1_TPCOMPL",
       NULL "F1_FORMUL",
       tmp.numero_documento "F1_DOC",
       tmp.serie "F1_SERIE",
       tmp.cnpj_cpf_dest "XX_CGC",
       tmp.especie "F1_ESPECIE",
       tmp.data_emissao "F1_EMISSAO",
       tmp.data_saida_entrada "F1_DTDIGIT",
       tmp.id_acerto "idDocumento",
       tmp.codigo_empresa "Filial",
       tmp.forma_pagamento "C5_TIPO",
       tmp.data_emissao "C5_EMISSAO",
       tmp.cnpj_cpf_dest "XX_CGC",
       tmp.id_acerto "idDocumento"
  FROM (SELECT 'S' EntradaSaida, 'D' tipo_nota, nf.id_nota_fiscal, nf.codigo_empresa, nf.numero_documento,
               nf.serie, nf.especie, nf.cnpj_cpf_dest, nf.data_emissao, nf.data_saida_entrada,
               lpad(nf.forma_pagamento, 3, '0') forma_pagamento, a.id_acerto
          FROM vorteq_mat.nota_saida ns,
               vorteq_nfe.nota_fiscal nf,
               vorteq_fis.modelo_documento_efd mdn,
               vorteq_ven.categoria_pedido cp,
               vorteq_fis.modelo_documento_efd mdc,
               vorteq_pec.acerto a
         WHERE ns.sequencial_nota_saida = a.seq_nota_saida_devolucao
           AND ns.id_nota_fiscal = nf.id_nota_fiscal
           AND nf.id_modelo_documento_efd = mdn.id_modelo_documento_efd(+)
           AND ns.sequencial_categoria_pedido = cp.sequencial_categoria_pedido(+)
           AND cp.id_modelo_documento_efd = mdc.id_modelo_documento_efd(+)
           AND a.id_acerto = :id_acerto
        UNION ALL
        SELECT 'S' EntradaSaida, 'D' tipo_nota, nf.id_nota_fiscal, nf.codigo_empresa, nf.numero_documento,
               nf.serie, nf.especie, nf.cnpj_cpf_dest, nf.data_emissao, nf.data_saida_entrada,
               lpad(nf.forma_pagamento, 3, '0') forma_pagamento, a.id_acerto
          FROM vorteq_mat.nota_saida ns,
               vorteq_nfe.nota_fiscal nf,
               vorteq_fis.modelo_documento_efd mdn,
               vorteq_ven.categoria_pedido cp,
               vorteq_fis.modelo_documento_efd mdc,
               vorteq_pec.acerto_nota_cancelada anc,
               vorteq_pec.acerto a
         WHERE ns.sequencial_nota_saida = anc.sequencial_nota_saida
           AND ns.id_nota_fiscal = nf.id_nota_fiscal
           AND nf.id_modelo_documento_efd = mdn.id_modelo_documento_efd(+)
           AND ns.sequencial_categoria_pedido = cp.sequencial_categoria_pedido(+)
           AND cp.id_modelo_documento_efd = mdc.id_modelo_documento_efd(+)
           AND anc.id_acerto = a.id_acerto
           AND a.id_acerto = :id_acerto
        UNION ALL
        SELECT 'E' EntradaSaida, 'D' tipo_nota, nf.id_nota_fiscal, nf.codigo_empresa, nf.numero_documento,
               nf.serie, nf.especie, nf.cnpj_cpf_dest, nf.data_emissao, nf.data_saida_entrada,
               lpad(nf.forma_pagamento, 3, '0') forma_pagamento, a.id_acerto
          FROM vorteq_mat.nota_entrada ne,
               vorteq_nfe.nota_fiscal nf,
               vorteq_fis.modelo_documento_efd mdn,
               vorteq_mat.categoria_nota_entrada cn,
               vorteq_fis.modelo_documento_efd mdc,
               vorteq_pec.acerto a,
               vorteq_pec.acerto_nota_fiscal anf
         WHERE ne.sequencial_nota_entrada = a.seq_nota_entrada_devolucao
           AND ne.id_nota_fiscal = nf.id_nota_fiscal
           AND nf.id_modelo_documento_efd = mdn.id_modelo_documento_efd(+)
           AND ne.sequencial_categoria_entrada = cn.sequencial_categoria_entrada(+)
           AND cn.id_modelo_documento_efd = mdc.id_modelo_documento_efd(+)
           AND anf.sequencial_nota_entrada = ne.sequencial_nota_entrada(+)
           AND a.id_acerto = :id_acerto
        UNION ALL
        SELECT 'E' EntradaSaida,
               CASE WHEN instr(nf.natureza_operacao, '1901') > 0 THEN 'B'
                    WHEN instr(nf.natureza_operacao, '2901') > 0 THEN 'B'
                    ELSE 'N' END tipo_nota,
               nf.id_nota_fiscal, nf.codigo_empresa, nf.numero_documento,
               nf.serie, nf.especie, nf.cnpj_cpf_dest, nf.data_emissao, nf.data_saida_entrada,
               lpad(nf.forma_pagamento, 3, '0') forma_pagamento, a.id_acerto
          FROM vorteq_mat.nota_entrada ne,
               vorteq_nfe.nota_fiscal nf,
               vorteq_fis.modelo_documento_efd mdn,
               vorteq_mat.categoria_nota_entrada cn,
               vorteq_fis.modelo_documento_efd mdc,
               vorteq_pec.acerto a,
               vorteq_pec.acerto_nota_fiscal anf
         WHERE ne.sequencial_nota_entrada = a.sequencial_nota_entrada
           AND ne.id_nota_fiscal = nf.id_nota_fiscal
           AND nf.id_modelo_documento_efd = mdn.id_modelo_documento_efd(+)
           AND ne.sequencial_categoria_entrada = cn.sequencial_categoria_entrada(+)
           AND cn.id_modelo_documento_efd = mdc.id_modelo_documento_efd(+)
           AND anf.sequencial_nota_entrada = ne.sequencial_nota_entrada(+)
           AND NOT EXISTS (SELECT 1
                             FROM VORTEQ_PEC.ACERTO_NOTA_FISCAL X
                            WHERE X.ID_ACERTO = A.ID_ACERTO)
           AND a.id_acerto = :id_acerto
        UNION ALL
        SELECT 'E' EntradaSaida,
               CASE WHEN instr(nf.natureza_operacao, '1901') > 0 THEN 'B'
                    WHEN instr(nf.natureza_operacao, '2901') > 0 THEN 'B'
                    ELSE 'N' END tipo_nota,
               nf.id_nota_fiscal, nf.codigo_empresa, nf.numero_documento,
               nf.serie, nf.especie, nf.cnpj_cpf_dest, nf.data_emissao, nf.data_saida_entrada,
               lpad(nf.forma_pagamento, 3, '0') forma_pagamento, a.id_acerto
          FROM vorteq_mat.nota_entrada ne,
               vorteq_nfe.nota_fiscal nf,
               vorteq_fis.modelo_documento_efd mdn,
               vorteq_mat.categoria_nota_entrada cn,
               vorteq_fis.modelo_documento_efd mdc,
               vorteq_pec.acerto_nota_fiscal anf,
               vorteq_pec.acerto a
         WHERE ne.sequencial_nota_entrada = anf.sequencial_nota_entrada
           AND ne.id_nota_fiscal = nf.id_nota_fiscal
           AND nf.id_modelo_documento_efd = mdn.id_modelo_documento_efd(+)
           AND ne.sequencial_categoria_entrada = cn.sequencial_categoria_entrada(+)
           AND cn.id_modelo_documento_efd = mdc.id_modelo_documento_efd(+)
           AND anf.id_acerto = a.id_acerto
           AND anf.id_acerto = :id_acerto
        UNION ALL
        SELECT 'E' EntradaSaida,
               CASE WHEN instr(nf.natureza_operacao, '1901') > 0 THEN 'B'
                    WHEN instr(nf.natureza_operacao, '2901') > 0 THEN 'B'
                    ELSE 'N' END tipo_nota,
               nf.id_nota_fiscal, nf.codigo_empresa, nf.numero_documento,
               nf.serie, nf.especie, nf.cnpj_cpf_dest, nf.data_emissao, nf.data_saida_entrada,
               lpad(nf.forma_pagamento, 3, '0') forma_pagamento, a.id_acerto
          FROM vorteq_mat.nota_entrada ne,
               vorteq_nfe.nota_fiscal nf,
               vorteq_fis.modelo_documento_efd mdn,
               vorteq_mat.categoria_nota_entrada cn,
               vorteq_fis.modelo_documento_efd mdc,
               vorteq_pec.acerto_nota_cancelada anc,
               vorteq_pec.acerto a
         WHERE ne.sequencial_nota_entrada = anc.sequencial_nota_entrada
           AND ne.id_nota_fiscal = nf.id_nota_fiscal
           AND nf.id_modelo_documento_efd = mdn.id_modelo_documento_efd(+)
           AND ne.sequencial_categoria_entrada = cn.sequencial_categoria_entrada(+)
           AND cn.id_modelo_documento_efd = mdc.id_modelo_documento_efd(+)
           AND anc.id_acerto = a.id_acerto
           AND anc.id_acerto = :id_acerto
        UNION ALL
        SELECT 'E' EntradaSaida, 'C' tipo_nota, nf.id_nota_fiscal, nf.codigo_empresa, nf.numero_documento,
               nf.serie, nf.especie, nf.cnpj_cpf_dest, nf.data_emissao, nf.data_saida_entrada,
               lpad(nf.forma_pagamento, 3, '0') forma_pagamento, a.id_acerto
          FROM vorteq_mat.nota_entrada ne,
               vorteq_mat.nota_entrada nc,
               vorteq_nfe.nota_fiscal nf,
               vorteq_fis.modelo_documento_efd mdn,
               vorteq_mat.categoria_nota_entrada cn,
               vorteq_fis.modelo_documento_efd mdc,
               vorteq_pec.acerto_nota_fiscal anf,
               vorteq_pec.acerto a
         WHERE ne.sequencial_nota_entrada = anf.sequencial_nota_entrada
           AND ne.nota_entrada = nc.nota_complemento
           AND ne.serie = nc.serie_complemento
           AND nc.id_nota_fiscal = nf.id_nota_fiscal
           AND nf.id_modelo_documento_efd = mdn.id_modelo_documento_efd(+)
           AND nc.sequencial_categoria_entrada = cn.sequencial_categoria_entrada(+)
           AND cn.id_modelo_documento_efd = mdc.id_modelo_documento_efd(+)
           AND anf.id_acerto = a.id_acerto
           AND nc.codigo_empresa = ne.codigo_empresa
           AND anf.id_acerto = :id_acerto) tmp
 WHERE NOT EXISTS (SELECT 1
                     FROM vorteq_pec.nota_fiscal_produtor nf,
                          vorteq_pec.recebimento_gado rg,
                          vorteq_pec.acerto a
                    WHERE nf.id_recebimento_gado = rg.id_recebimento_gado
                      AND rg.id_ordem_compra_gado = a.id_ordem_compra_gado
                      AND a.id_acerto = :id_acerto
                      AND nf.numero_nota_fiscal_produtor = tmp.numero_documento
                      AND nf.serie = tmp.serie
                      AND nf.especie = tmp.especie)
   AND NOT EXISTS (SELECT 1
                     FROM vorteq_pec.recebimento_gado rg,
                          vorteq_pec.ordem_compra_gado oc,
                          vorteq_pec.nota_fiscal_produtor n,
                          vorteq_pec.acerto a
                    WHERE n.id_ordem_compra_gado = oc.id_ordem_compra_gado
                      AND rg.id_ordem_compra_gado = oc.id_ordem_compra_gado
                      AND rg.id_ordem_compra_gado = a.id_ordem_compra_gado
                      AND a.id_acerto = :id_acerto
                      AND n.numero_nota_fiscal_produtor = tmp.numero_documento
                      AND n.serie = tmp.serie
                      AND n.especie = tmp.especie)
)SQL"};

// Items of a settlement note in both layouts: D1_ for entry notes, C6_ for
// return notes. An item code "E<species>" stands for that species'
// receiving material.
inline constexpr db::Statement qItemNotaAcertoSQL{"qItemNotaAcerto", "TServicosIndustrial.AcertoPecuarista", R"SQL(
SELECT tmp.codigo_produto "D1_COD",
       tmp.quantidade "D1_QUANT",
       tmp.valor_unitario "D1_VUNIT",
       tmp.total_item "D1_TOTAL",
       tmp.numero_documento_cpl "D1_NFORI",
       tmp.serie_cpl "D1_SERIORI",
       CASE WHEN tmp.numero_documento_cpl IS NULL THEN NULL ELSE tmp.codigo_produto END "D1_ITEMORI",
       tmp.codigo_produto "C6_PRODUTO",
       tmp.quantidade "C6_QTDVEN",
       tmp.valor_unitario "C6_PRCVEN",
       tmp.total_item "C6_VALOR",
       NULL "C6_TES",
       tmp.numero_documento_dev "C6_NFORI",
       tmp.serie_dev "C6_SERIORI",
       CASE WHEN tmp.numero_documento_dev IS NULL THEN NULL ELSE tmp.codigo_produto END "C6_ITEMORI"
  FROM (SELECT CASE WHEN SUBSTR(i.codigo_produto, 1, 1) = 'E'
                    THEN (SELECT TO_CHAR(pr.codigo_produto)
                            FROM vorteq_ven.produto pr,
                                 vorteq_pec.especie_gado eg
                           WHERE eg.codigo_material_recebimento = pr.codigo_material
                             AND eg.id_especie_gado = SUBSTR(i.codigo_produto, 2))
                    ELSE i.codigo_produto END codigo_produto,
               i.quantidade,
               i.valor_unitario,
               i.total_item,
               cpl.numero_documento numero_documento_cpl,
               cpl.serie serie_cpl,
               dev.numero_documento numero_documento_dev,
               dev.serie serie_dev
          FROM vorteq_nfe.item_nota i,
               (SELECT nfd.id_nota_fiscal_devolucao, nf.numero_documento, nf.serie
                  FROM vorteq_nfe.nota_fiscal_devolucao nfd,
                       vorteq_nfe.nota_fiscal nf
                 WHERE nfd.id_nota_fiscal_referenciada = nf.id_nota_fiscal
                   AND nfd.id_nota_fiscal_devolucao = :id_nota_fiscal
                   AND rownum = 1) dev,
               (SELECT cce.id_nota_fiscal_cce, nf.numero_documento, nf.serie
                  FROM vorteq_nfe.nota_fiscal_cce cce,
                       vorteq_nfe.nota_fiscal nf
                 WHERE cce.id_nota_fiscal = nf.id_nota_fiscal
                   AND cce.id_nota_fiscal_cce = :id_nota_fiscal
                   AND rownum = 1) cpl
         WHERE i.id_nota_fiscal = :id_nota_fiscal
           AND i.id_nota_fiscal = dev.id_nota_fiscal_devolucao(+)
           AND i.id_nota_fiscal = cpl.id_nota_fiscal_cce(+)) tmp
)SQL"};

}  // namespace molvanta::industrial
