#pragma once

#include "db/statement_catalogue.h"

// Statements of the product, group and family documents. The column labels
// are the wire vocabulary of the Protheus documents.
namespace molvanta::industrial {

inline constexpr db::Statement qProdutoSQL{"qProduto", "TServicosIndustrial.Produto", R"SQL(
SELECT FILIAL,
       B1_COD,
       B1_DESC,
       B1_TIPO,
       B1_UM,
       B1_LOCPAD,
       B1_GRUPO,
       B1_POSIPI,
       ID_DOCUMENTO "idDocumento"
  FROM PROTHEUS.PRODUTO
 WHERE ID_DOCUMENTO = :ID_PRODUTO
   AND OPERACAO = :OPERACAO
)SQL"};

// Parents before children: a group without parent (NULL counts as 0) first.
inline constexpr db::Statement qGrupoSQL{"qGrupo", "TServicosIndustrial.Grupo", R"SQL(
SELECT filial "Filial",
       bm_grupo,
       bm_desc,
       bm_xgrpai,
       id_documento "idDocumento"
  FROM PROTHEUS.GRUPO
 WHERE id_documento = :ID_GRUPO
   AND operacao = :OPERACAO
 ORDER BY NVL(BM_XGRPAI, 0)
)SQL"};

// Families are staged with the groups.
inline constexpr db::Statement qFamiliaSQL{"qFamilia", "TServicosIndustrial.Familia", R"SQL(
SELECT filial "Filial",
       bm_grupo,
       bm_desc,
       bm_xgrpai,
       id_documento "idDocumento"
  FROM PROTHEUS.GRUPO
 WHERE id_documento = :ID_FAMILIA
   AND operacao = :OPERACAO
 ORDER BY NVL(BM_XGRPAI, 0)
)SQL"};

}  // namespace molvanta::industrial
