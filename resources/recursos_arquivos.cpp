// Document files of ranchers and rural properties: on "I" the stored file is
// written to the temporary folder and uploaded under the member "file".
#include "resources/arquivo_temporario.h"
#include "resources/endpoint.h"
#include "resources/texto_envio.h"

namespace molvanta::resources {

namespace {

// The date is sent as 'YYYY-MM-DD' text. idPropriedade is the smallest CODIGO_FAZENDA_INTEGRACAO
// among the rural properties of the rancher's entity, so a rancher with several properties sends
// only one of them, and a rancher with none sends NULL. The quoted "file" alias carries the stored
// content that gravarArquivo writes to disk.
constexpr db::Statement qArquivoPecuaristaInsercao{"qArquivoPecuaristaInsercao", "TRecursos.ArquivoPecuarista", R"SQL(SELECT PD.ARQUIVO "file",
PC.ID_INTEGRACAO idPecuarista,
PD.NOME_ARQUIVO nomeArquivo,
PD.RESULTADO resultado,
PD.TIPO tipo,
TO_CHAR(PD.DATA_VALIDADE, 'YYYY-MM-DD') validade,
(SELECT MIN(PR.CODIGO_FAZENDA_INTEGRACAO) FROM VORTEQ_PEC.PROPRIEDADE_RURAL PR WHERE PR.ID_ENTIDADE = PC.ID_ENTIDADE) idPropriedade,
NULL "null"
FROM VORTEQ_PEC.PECUARISTA PC,
VORTEQ_PEC.PECUARISTA_DOCUMENTOS PD
WHERE PC.ID_PECUARISTA = PD.ID_PECUARISTA
AND PD.ID_PECUARISTA_DOCUMENTOS   = :ID_PECUARISTA_DOCUMENTOS)SQL"};

// Every column is turned into text. status is "0" when EXCLUIDO is 1 and "1" for any other value,
// NULL included, because DECODE falls to its default. idRegistro reads the ID_INTEGRACAO that
// qArquivoPecuaristaUpdate wrote at insertion.
constexpr db::Statement qArquivoPecuaristaAlteracao{"qArquivoPecuaristaAlteracao", "TRecursos.ArquivoPecuarista", R"SQL(SELECT TO_CHAR(PD.ID_INTEGRACAO) idRegistro,
TO_CHAR(PC.ID_INTEGRACAO) idPecuarista,
TO_CHAR(DECODE(PD.EXCLUIDO, 1, 0, 1)) status
FROM VORTEQ_PEC.PECUARISTA PC,
VORTEQ_PEC.PECUARISTA_DOCUMENTOS PD
WHERE PC.ID_PECUARISTA = PD.ID_PECUARISTA
AND PD.ID_PECUARISTA_DOCUMENTOS = :ID_PECUARISTA_DOCUMENTOS)SQL"};

// The identifier and the URL are stored one after the other: a URL the
// column cannot hold must not take the identifier with it.
constexpr db::Statement qArquivoPecuaristaUpdate{"qArquivoPecuaristaUpdate", "TRecursos.ArquivoPecuarista", R"SQL(UPDATE VORTEQ_PEC.PECUARISTA_DOCUMENTOS PD
SET PD.ID_INTEGRACAO = :ID_INTEGRACAO
WHERE PD.ID_PECUARISTA_DOCUMENTOS = :ID_PECUARISTA_DOCUMENTOS)SQL"};
// Bound with the same ID_PECUARISTA_DOCUMENTOS key as the identifier update. It receives the url
// half of the Registro built by arquivoRegistrado.
constexpr db::Statement qArquivoPecuaristaUpdateUrl{"qArquivoPecuaristaUpdateUrl", "TRecursos.ArquivoPecuarista", R"SQL(UPDATE VORTEQ_PEC.PECUARISTA_DOCUMENTOS PD
SET PD.URL_RETORNO_NICEPLANET = :URL_RETORNO_NICEPLANET
WHERE PD.ID_PECUARISTA_DOCUMENTOS = :ID_PECUARISTA_DOCUMENTOS)SQL"};

// NOME_ARQUIVO is selected twice: as numero, which is sent as a member, and as "nomeArquivo",
// which gravarArquivo reads only to name the local file. The inner join means a document with no
// matching property yields no row.
constexpr db::Statement qArquivoPropriedadeInsercao{"qArquivoPropriedadeInsercao", "TRecursos.ArquivoPropriedade", R"SQL(SELECT PRD.TIPO tipo,
PRD.SUB_TIPO tipo_sub,
PRD.NOME_ARQUIVO numero,
PRD.ARQUIVO "file",
PRD.NOME_ARQUIVO "nomeArquivo",
PR.CODIGO_FAZENDA_INTEGRACAO idPropriedade,
TO_CHAR(PRD.DATA_VALIDADE, 'YYYY-MM-DD') validade_lar
FROM VORTEQ_PEC.PROPRIEDADE_RURAL PR,
VORTEQ_PEC.PROPRIEDADE_RURAL_DOCUMENTOS PRD
WHERE PR.ID_PROPRIEDADE_RURAL = PRD.ID_PROPRIEDADE_RURAL
AND PRD.ID_PROPRIEDADE_RURAL_DOCTOS   = :ID_PROPRIEDADE_RURAL_DOCTOS)SQL"};

// Same status rule as the rancher query: EXCLUIDO = 1 gives "0", anything else gives "1". The
// quoted aliases keep the exact names that alteracaoDeArquivo asks for.
constexpr db::Statement qArquivoPropriedadeAlteracao{"qArquivoPropriedadeAlteracao", "TRecursos.ArquivoPropriedade", R"SQL(SELECT TO_CHAR(PRD.ID_INTEGRACAO) "idRegistro",
TO_CHAR(PR.CODIGO_FAZENDA_INTEGRACAO) "idPropriedade",
TO_CHAR(DECODE(PRD.EXCLUIDO, 1, 0, 1)) "status"
FROM VORTEQ_PEC.PROPRIEDADE_RURAL            PR,
VORTEQ_PEC.PROPRIEDADE_RURAL_DOCUMENTOS PRD
WHERE PR.ID_PROPRIEDADE_RURAL = PRD.ID_PROPRIEDADE_RURAL
AND PRD.ID_PROPRIEDADE_RURAL_DOCTOS = :ID_PROPRIEDADE_RURAL_DOCTOS)SQL"};

constexpr db::Statement qArquivoPropriedadeUpdate{"qArquivoPropriedadeUpdate", "TRecursos.ArquivoPropriedade", R"SQL(UPDATE VORTEQ_PEC.PROPRIEDADE_RURAL_DOCUMENTOS PRD
SET PRD.ID_INTEGRACAO = :ID_INTEGRACAO
WHERE PRD.ID_PROPRIEDADE_RURAL_DOCTOS = :ID_PROPRIEDADE_RURAL_DOCTOS)SQL"};
// Mirrors the rancher URL update, but is keyed by ID_PROPRIEDADE_RURAL_DOCTOS.
constexpr db::Statement qArquivoPropriedadeUpdateUrl{"qArquivoPropriedadeUpdateUrl", "TRecursos.ArquivoPropriedade", R"SQL(UPDATE VORTEQ_PEC.PROPRIEDADE_RURAL_DOCUMENTOS PRD
SET PRD.URL_RETORNO_NICEPLANET = :URL_RETORNO_NICEPLANET
WHERE PRD.ID_PROPRIEDADE_RURAL_DOCTOS = :ID_PROPRIEDADE_RURAL_DOCTOS)SQL"};

// Writes the row's file as <prefixo><id>_<nomeArquivo> in the temporary
// folder. Any failure leaves the document without a local file: the path
// is then empty, or names a place where no file is left.
std::string gravarArquivo(const db::Query& linha, const std::string& prefixo, const std::string& ArquivoID) {
    // Both building the name and writing the file sit inside the try, so a missing column is
    // caught as well. Only std::exception is caught; anything else propagates. Example: prefixo
    // "PD_", ArquivoID "42", nomeArquivo "laudo.pdf" gives "PD_42_laudo.pdf".
    try {
        const auto nome = prefixo + ArquivoID + "_" + linha.fieldByName("nomeArquivo").asString();
        return gravarArquivoTemporario(nome, linha.fieldByName("file").asString());
    } catch (const std::exception&) {
        // The insertion does not stop here: the request is still built, with an empty "file"
        // value.
        return {};
    }
}

// "{" and the member "file" with the local path, ", ", then the other
// members joined by ",", "}" right after the last value.
std::string insercaoComArquivo(const db::Query& linha, const std::string& caminho,
                               const std::vector<MembroTexto>& membros) {
    // The "file" member is the local path in caminho, not the row's "file" column. The other
    // members come from the row through textoConcatenado.
    return textoConcatenado(linha, "{" + textoJson("file") + ":" + textoJson(caminho) + ", ", ",", membros);
}

// "{  " then the members joined by ",  ", "}" right after the last value.
std::string alteracaoDeArquivo(const db::Query& linha, std::string_view dono) {
    // dono names both the JSON member and the column it is read from: "idPecuarista" for rancher
    // documents, "idPropriedade" for property documents.
    return textoConcatenado(linha, "{  ", ",  ", {{"idRegistro", "idRegistro"}, {dono, dono}, {"status", "status"}});
}

std::string arquivoPecuaristaInsercao(const db::Query& linha, const std::string& ArquivoID) {
    // gravarArquivo runs first as an argument, so the file is already on disk, or has failed,
    // before the text is built. Every insertion writes the file again.
    return insercaoComArquivo(linha, gravarArquivo(linha, "PD_", ArquivoID),
                              {{"idPecuarista", "idPecuarista"},
                               {"resultado", "resultado"},
                               {"tipo", "tipo"},
                               {"validade", "validade"},
                               {"idPropriedade", "idPropriedade"}});
}

std::string arquivoPropriedadeInsercao(const db::Query& linha, const std::string& ArquivoID) {
    // The "PRD_" prefix keeps property files apart from rancher files that share a numeric id.
    // Example: id 7 gives "PRD_7_..." here and "PD_7_..." for a rancher document.
    return insercaoComArquivo(linha, gravarArquivo(linha, "PRD_", ArquivoID),
                              {{"tipo", "tipo"},
                               {"tipo_sub", "tipo_sub"},
                               {"numero", "numero"},
                               {"idPropriedade", "idPropriedade"},
                               {"validade_lar", "validade_lar"}});
}

// Only the file endpoints fill the url, and updateUrl stores it. The other endpoints pass an empty
// second member.
Registro arquivoRegistrado(const niceplanet::TArquivo& arquivo) { return Registro{arquivo.idArquivo, arquivo.url}; }

}  // namespace

// parametro is the bind name that all four statements use. colunaIntegracao matches the
// :ID_INTEGRACAO bind of qArquivoPecuaristaUpdate.
const Endpoint endpointArquivoPecuarista{
    .parametro = "ID_PECUARISTA_DOCUMENTOS",
    .selectInsercao = &qArquivoPecuaristaInsercao,
    .montarInsercao = arquivoPecuaristaInsercao,
    .inserir = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) {
        return arquivoRegistrado(cliente.inserirArquivoPecuarista(id, jsonEnvio, jsonRetorno));
    },
    .update = &qArquivoPecuaristaUpdate,
    .colunaIntegracao = "ID_INTEGRACAO",
    .updateUrl = &qArquivoPecuaristaUpdateUrl,
    .selectAlteracao = &qArquivoPecuaristaAlteracao,
    .montarAlteracao = [](const db::Query& linha, const std::string&) {
        // The id argument is ignored, because the row already carries idRegistro.
        return alteracaoDeArquivo(linha, "idPecuarista");
    },
    .alterar = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) { cliente.alterarArquivoPecuarista(id, jsonEnvio, jsonRetorno); },
};

// "ID_PROPRIEDADE_RURAL_DOCTOS" is the bind shared by the property document SELECTs and UPDATEs.
const Endpoint endpointArquivoPropriedade{
    .parametro = "ID_PROPRIEDADE_RURAL_DOCTOS",
    .selectInsercao = &qArquivoPropriedadeInsercao,
    .montarInsercao = arquivoPropriedadeInsercao,
    .inserir = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) {
        return arquivoRegistrado(cliente.inserirArquivoPropriedade(id, jsonEnvio, jsonRetorno));
    },
    .update = &qArquivoPropriedadeUpdate,
    .colunaIntegracao = "ID_INTEGRACAO",
    .updateUrl = &qArquivoPropriedadeUpdateUrl,
    .selectAlteracao = &qArquivoPropriedadeAlteracao,
    .montarAlteracao = [](const db::Query& linha, const std::string&) {
        return alteracaoDeArquivo(linha, "idPropriedade");
    },
    .alterar = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) { cliente.alterarArquivoPropriedade(id, jsonEnvio, jsonRetorno); },
};

}  // namespace molvanta::resources
