// Fiscal notes and animal transit guides of cattle purchases: request
// texts concatenated member by member, every value a JSON string.
#include "resources/endpoint.h"
#include "resources/texto_envio.h"

namespace molvanta::resources {

namespace {

// Every join is an inner join along note, entry note, settlement and purchase order, so a note not
// tied to a purchase order yields no row. Several entry notes or settlements give several rows,
// and textoDoRegistro uses the first. Unlike the alteration, idMonitoramento may be NULL here.
constexpr db::Statement qNFeInsercao{"qNFeInsercao", "TRecursos.NFe", R"SQL(SELECT TO_CHAR(OC.NUMERO_MONITORAMENTO_TAC) idMonitoramento,
TO_CHAR(NF.NUMERO_DOCUMENTO) numeroNotaFiscal,
NF.SERIE serie,
NF.CNPJ_CPF_DEST cnpj,
TO_CHAR(NF.DATA_EMISSAO, 'YYYY-MM-DD') dataEmissao,
TO_CHAR(OC.DATA_ABATE, 'YYYY-MM-DD') dataAbate,
NF.CHAVE_ACESSO chaveDeAcesso,
NF.INSCRICAO_ESTADUAL_DEST inscricaoEstadual
FROM VORTEQ_NFE.NOTA_FISCAL        NF,
VORTEQ_MAT.NOTA_ENTRADA       NE,
VORTEQ_PEC.ACERTO_NOTA_FISCAL ANF,
VORTEQ_PEC.ACERTO             A,
VORTEQ_PEC.ORDEM_COMPRA_GADO  OC
WHERE NF.ID_NOTA_FISCAL = NE.ID_NOTA_FISCAL
AND NE.SEQUENCIAL_NOTA_ENTRADA = ANF.SEQUENCIAL_NOTA_ENTRADA
AND ANF.ID_ACERTO = A.ID_ACERTO
AND A.ID_ORDEM_COMPRA_GADO = OC.ID_ORDEM_COMPRA_GADO
AND NF.ID_NOTA_FISCAL           = :ID_NOTA_FISCAL)SQL"};

// Only a note already registered, of a purchase order already monitored.
constexpr db::Statement qNFeAlteracao{"qNFeAlteracao", "TRecursos.NFe", R"SQL(SELECT NE.ID_INTEGRACAO idNota,
PR.ID_INTEGRACAO idPropriedade,
TO_CHAR(NF.NUMERO_DOCUMENTO) numeroNotaFiscal,
NF.SERIE serie,
NF.CNPJ_CPF_DEST cnpj,
TO_CHAR(NF.DATA_EMISSAO, 'YYYY-MM-DD') dataEmissao,
TO_CHAR(OC.NUMERO_MONITORAMENTO_TAC) idMonitoramento,
NF.CHAVE_ACESSO chaveDeAcesso,
NF.INSCRICAO_ESTADUAL_DEST ie,
1 status
FROM VORTEQ_NFE.NOTA_FISCAL        NF,
VORTEQ_MAT.NOTA_ENTRADA       NE,
VORTEQ_PEC.ACERTO_NOTA_FISCAL ANF,
VORTEQ_PEC.ACERTO             A,
VORTEQ_PEC.PROPRIEDADE_RURAL  PR,
VORTEQ_PEC.ORDEM_COMPRA_GADO  OC
WHERE NF.ID_NOTA_FISCAL = NE.ID_NOTA_FISCAL
AND NE.SEQUENCIAL_NOTA_ENTRADA = ANF.SEQUENCIAL_NOTA_ENTRADA
AND ANF.ID_ACERTO = A.ID_ACERTO
AND A.ID_ORDEM_COMPRA_GADO = OC.ID_ORDEM_COMPRA_GADO
AND PR.ID_PROPRIEDADE_RURAL = OC.ID_PROPRIEDADE_RURAL
AND OC.NUMERO_MONITORAMENTO_TAC IS NOT NULL
AND NE.ID_INTEGRACAO            IS NOT NULL
AND NE.ID_NOTA_FISCAL           = :ID_NOTA_FISCAL)SQL"};

// Every entry note of the fiscal note receives the identifier.
constexpr db::Statement qNFeUpdate{"qNFeUpdate", "TRecursos.NFe", R"SQL(UPDATE VORTEQ_MAT.NOTA_ENTRADA N SET N.ID_INTEGRACAO = :ID_INTEGRACAO WHERE N.ID_NOTA_FISCAL = :ID_NOTA_FISCAL)SQL"};

// The MAX subqueries pick a single monitoring number and a single entry-note identifier for the
// GTA's receipt, or NULL when none exists. idNfe reads the NE.ID_INTEGRACAO that qNFeUpdate
// writes, so a GTA sent before its note carries NULL. NVL counts missing bands as 0, and bands 4
// and 5 merge into "+36". Example: FAIXA1_M=3, FAIXA4_M=2, FAIXA5_M=1, rest NULL gives total 6,
// "0-12M" 3 and "+36M" 3.
constexpr db::Statement qGTAInsercao{"qGTAInsercao", "TRecursos.GTA", R"SQL(SELECT TMP.*
FROM (SELECT (SELECT MAX(OC.NUMERO_MONITORAMENTO_TAC)
FROM VORTEQ_PEC.ORDEM_COMPRA_GADO OC,
VORTEQ_PEC.RECEBIMENTO_GADO RG
WHERE OC.ID_ORDEM_COMPRA_GADO = RG.ID_ORDEM_COMPRA_GADO
AND RG.ID_RECEBIMENTO_GADO = G.ID_RECEBIMENTO_GADO) idMonitoramento,
(SELECT MAX(NE.ID_INTEGRACAO)
FROM VORTEQ_MAT.NOTA_ENTRADA       NE,
VORTEQ_PEC.ACERTO_NOTA_FISCAL ANF,
VORTEQ_PEC.ACERTO             A,
VORTEQ_PEC.RECEBIMENTO_GADO   RG
WHERE NE.SEQUENCIAL_NOTA_ENTRADA = ANF.SEQUENCIAL_NOTA_ENTRADA
AND ANF.ID_ACERTO = A.ID_ACERTO
AND RG.ID_ORDEM_COMPRA_GADO = A.ID_ORDEM_COMPRA_GADO
AND RG.ID_RECEBIMENTO_GADO = G.ID_RECEBIMENTO_GADO) idNfe,
G.SERIE serieGTA,
G.NUMERO_GTA nrGta,
null municipioGta,
G.UF ufGta,
G.CODIGO_ESTAB_ORIGEM codEstabOrigem,
TO_CHAR(G.DATA_EMISSAO, 'YYYY-MM-DD') dataEmissao,
TO_CHAR(G.DATA_VALIDADE, 'YYYY-MM-DD') dataValidade,
(NVL(G.FAIXA1_M, 0) + NVL(G.FAIXA2_M, 0) + NVL(G.FAIXA3_M, 0) +
NVL(G.FAIXA4_M, 0) + NVL(G.FAIXA5_M, 0) + NVL(G.FAIXA1_F, 0) +
NVL(G.FAIXA2_F, 0) + NVL(G.FAIXA3_F, 0) + NVL(G.FAIXA4_F, 0) +
NVL(G.FAIXA5_F, 0)) totalAnimaisAbatidos,
NVL(G.FAIXA1_M, 0) "0-12M",
NVL(G.FAIXA2_M, 0) "13-24M",
NVL(G.FAIXA3_M, 0) "25-36M",
NVL(G.FAIXA4_M, 0) + NVL(G.FAIXA5_M, 0) "+36M",
NVL(G.FAIXA1_F, 0) "0-12F",
NVL(G.FAIXA2_F, 0) "13-24F",
NVL(G.FAIXA3_F, 0) "25-36F",
NVL(G.FAIXA4_F, 0) + NVL(G.FAIXA5_F, 0) "+36F",
NULL observacao
FROM VORTEQ_PEC.GTA G
WHERE G.ID_GTA = :ID_GTA ) TMP)SQL"};

// Keyed by the ID_GTA bind, the same name the insertion SELECT uses.
constexpr db::Statement qGTAUpdate{"qGTAUpdate", "TRecursos.GTA", R"SQL(UPDATE VORTEQ_PEC.GTA G SET G.ID_INTEGRACAO = :ID_INTEGRACAO WHERE G.ID_GTA = :ID_GTA)SQL"};

// "{ " then "name":"value" pairs joined by ", ", "}" right after the last value.
std::string documentoFiscal(const db::Query& linha, const std::vector<MembroTexto>& membros) {
    // Every document-fiscal text uses this opening and separator. Only the member list varies.
    return textoConcatenado(linha, "{ ", ", ", membros);
}

// Member names equal the column aliases, and the id argument is ignored.
std::string nfeInsercao(const db::Query& linha, const std::string&) {
    return documentoFiscal(linha, {{"idMonitoramento", "idMonitoramento"},
                                   {"numeroNotaFiscal", "numeroNotaFiscal"},
                                   {"serie", "serie"},
                                   {"cnpj", "cnpj"},
                                   {"dataEmissao", "dataEmissao"},
                                   {"dataAbate", "dataAbate"},
                                   {"chaveDeAcesso", "chaveDeAcesso"},
                                   {"inscricaoEstadual", "inscricaoEstadual"}});
}

// Each pair is member name then column. "data" is read from the dataEmissao column, and status is
// the query's constant 1.
std::string nfeAlteracao(const db::Query& linha, const std::string&) {
    return documentoFiscal(linha, {{"idNota", "idNota"},
                                   {"idPropriedade", "idPropriedade"},
                                   {"numeroNotaFiscal", "numeroNotaFiscal"},
                                   {"serie", "serie"},
                                   {"cnpj", "cnpj"},
                                   {"data", "dataEmissao"},
                                   {"idMonitoramento", "idMonitoramento"},
                                   {"chaveDeAcesso", "chaveDeAcesso"},
                                   {"ie", "ie"},
                                   {"status", "status"}});
}

// Member "serieGta" reads column serieGTA; the names differ only in letter case. The age-band
// members keep the quoted aliases exactly, signs and digits included.
std::string gtaInsercao(const db::Query& linha, const std::string&) {
    return documentoFiscal(linha, {{"idMonitoramento", "idMonitoramento"},
                                   {"idNfe", "idNfe"},
                                   {"serieGta", "serieGTA"},
                                   {"nrGta", "nrGta"},
                                   {"municipioGta", "municipioGta"},
                                   {"ufGta", "ufGta"},
                                   {"codEstabOrigem", "codEstabOrigem"},
                                   {"dataEmissao", "dataEmissao"},
                                   {"dataValidade", "dataValidade"},
                                   {"totalAnimaisAbatidos", "totalAnimaisAbatidos"},
                                   {"0-12M", "0-12M"},
                                   {"13-24M", "13-24M"},
                                   {"25-36M", "25-36M"},
                                   {"+36M", "+36M"},
                                   {"0-12F", "0-12F"},
                                   {"13-24F", "13-24F"},
                                   {"25-36F", "25-36F"},
                                   {"+36F", "+36F"},
                                   {"observacao", "observacao"}});
}

}  // namespace

// The identifier is written to the entry notes, and qNFeAlteracao requires NE.ID_INTEGRACAO to be
// filled, so an alteration finds a row only after an insertion has stored it.
const Endpoint endpointNFe{
    .parametro = "ID_NOTA_FISCAL",
    .selectInsercao = &qNFeInsercao,
    .montarInsercao = nfeInsercao,
    .inserir = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) {
        // Only idNFe is kept from the client's answer; no URL is stored.
        return Registro{cliente.inserirNFe(id, jsonEnvio, jsonRetorno).idNFe, {}};
    },
    .update = &qNFeUpdate,
    .colunaIntegracao = "ID_INTEGRACAO",
    .updateUrl = nullptr,
    .selectAlteracao = &qNFeAlteracao,
    .montarAlteracao = nfeAlteracao,
    .alterar = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) { cliente.alterarNFe(id, jsonEnvio, jsonRetorno); },
};

// Registration only: any Operacao but "I" does nothing.
const Endpoint endpointGTA{
    .parametro = "ID_GTA",
    .selectInsercao = &qGTAInsercao,
    .montarInsercao = gtaInsercao,
    .inserir = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) {
        // Only idGTA is kept. With no alteration members, this identifier is the only thing
        // written back.
        return Registro{cliente.inserirGTA(id, jsonEnvio, jsonRetorno).idGTA, {}};
    },
    .update = &qGTAUpdate,
    .colunaIntegracao = "ID_INTEGRACAO",
    .updateUrl = nullptr,
    .selectAlteracao = nullptr,
    .montarAlteracao = nullptr,
    .alterar = nullptr,
};

}  // namespace molvanta::resources
