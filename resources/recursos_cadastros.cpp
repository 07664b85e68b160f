// Ranchers, rural properties and the links between them: request texts
// made from the row (one member per column).
#include "resources/endpoint.h"
#include "resources/texto_envio.h"

namespace molvanta::resources {

namespace {

// A TIPO_PESSOA of 'J' formats CPF_CNPJ as a CNPJ. Any other value, NULL included, formats it as a
// CPF. The inner join with ENTIDADE means a rancher with no entity yields no row, and so an empty
// request.
constexpr db::Statement qPecuaristaInsercao{"qPecuaristaInsercao", "TRecursos.Pecuarista", R"SQL(SELECT DECODE(P.TIPO_PESSOA, 'J', VORTEQ.FORMATA_CNPJ(P.CPF_CNPJ), VORTEQ.FORMATA_CPF(P.CPF_CNPJ)) cpf,
E.NOME nome,
TO_CHAR(P.ID_PECUARISTA) codigo
FROM VORTEQ_PEC.PECUARISTA P,
VORTEQ_VEN.ENTIDADE E
WHERE E.ID_ENTIDADE = P.ID_ENTIDADE
AND P.ID_PECUARISTA = :ID_PECUARISTA)SQL"};

// Same columns as the insertion, with the stored ID_INTEGRACAO first under the alias id. daLinha
// sends every column, so these aliases are the member names.
constexpr db::Statement qPecuaristaAlteracao{"qPecuaristaAlteracao", "TRecursos.Pecuarista", R"SQL(SELECT P.ID_INTEGRACAO id,
DECODE(P.TIPO_PESSOA, 'J', VORTEQ.FORMATA_CNPJ(P.CPF_CNPJ), VORTEQ.FORMATA_CPF(P.CPF_CNPJ)) cpf,
E.NOME nome,
TO_CHAR(P.ID_PECUARISTA) codigo
FROM VORTEQ_PEC.PECUARISTA P,
VORTEQ_VEN.ENTIDADE E
WHERE E.ID_ENTIDADE = P.ID_ENTIDADE
AND P.ID_PECUARISTA = :ID_PECUARISTA)SQL"};

// Keyed by the same ID_PECUARISTA bind that both SELECTs use, and writes the column named by
// colunaIntegracao.
constexpr db::Statement qPecuaristaUpdate{"qPecuaristaUpdate", "TRecursos.Pecuarista", R"SQL(UPDATE VORTEQ_PEC.PECUARISTA P SET P.ID_INTEGRACAO = :ID_INTEGRACAO WHERE P.ID_PECUARISTA = :ID_PECUARISTA)SQL"};

// The (+) outer joins keep a property whose CEP is missing or unmatched; its municipio and uf then
// come out NULL instead of losing the row.
constexpr db::Statement qPropriedadeInsercao{"qPropriedadeInsercao", "TRecursos.Propriedade", R"SQL(SELECT PR.DESCRICAO nome,
TO_CHAR(PR.ID_PROPRIEDADE_RURAL) codigo,
TO_CHAR(C.CODIGO_MUNICIPIO_IBGE) municipio,
C.UF uf,
PR.NUMERO_CAR car,
PR.CCIR ccir,
PR.NUMERO_MATRICULA matricula
FROM VORTEQ_PEC.PROPRIEDADE_RURAL PR,
VORTEQ_FIN.CEP CEP,
VORTEQ_FIN.CIDADE C
WHERE C.ID_CIDADE(+) = CEP.CODIGO_CIDADE
AND CEP.CEP(+) = PR.CEP
AND PR.ID_PROPRIEDADE_RURAL = :ID_PROPRIEDADE_RURAL)SQL"};

// Adds the stored CODIGO_FAZENDA_INTEGRACAO as id. The rest matches the insertion, except that
// matricula and ccir swap places.
constexpr db::Statement qPropriedadeAlteracao{"qPropriedadeAlteracao", "TRecursos.Propriedade", R"SQL(SELECT PR.CODIGO_FAZENDA_INTEGRACAO id,
PR.DESCRICAO nome,
TO_CHAR(PR.ID_PROPRIEDADE_RURAL) codigo,
TO_CHAR(C.CODIGO_MUNICIPIO_IBGE) municipio,
C.UF uf,
PR.NUMERO_CAR car,
PR.NUMERO_MATRICULA matricula,
PR.CCIR ccir
FROM VORTEQ_PEC.PROPRIEDADE_RURAL PR,
VORTEQ_FIN.CEP CEP,
VORTEQ_FIN.CIDADE C
WHERE C.ID_CIDADE(+) = CEP.CODIGO_CIDADE
AND CEP.CEP(+) = PR.CEP
AND PR.ID_PROPRIEDADE_RURAL = :ID_PROPRIEDADE_RURAL)SQL"};

// A property's identifier lives in CODIGO_FAZENDA_INTEGRACAO, not ID_INTEGRACAO, which is why
// endpointPropriedade's colunaIntegracao differs from the others.
constexpr db::Statement qPropriedadeUpdate{"qPropriedadeUpdate", "TRecursos.Propriedade", R"SQL(UPDATE VORTEQ_PEC.PROPRIEDADE_RURAL PR SET PR.CODIGO_FAZENDA_INTEGRACAO = :CODIGO_FAZENDA_INTEGRACAO WHERE PR.ID_PROPRIEDADE_RURAL = :ID_PROPRIEDADE_RURAL)SQL"};

// pecuarista and propriedade are the NicePlanet identifiers from earlier registrations, so both
// must be stored first for them to be non-NULL. The outer join still yields a row, with pecuarista
// NULL, when the entity has no rancher. An entity with several ranchers yields several rows, and
// textoDoRegistro uses the first.
constexpr db::Statement qVinculoInsercao{"qVinculoInsercao", "TRecursos.Vinculo", R"SQL(SELECT TO_CHAR(1) tipo,
PC.ID_INTEGRACAO pecuarista,
PR.CODIGO_FAZENDA_INTEGRACAO propriedade,
PR.DESCRICAO nome_fiscal,
PR.INSCRICAO_PRODUTOR inscricao_estadual
FROM VORTEQ_PEC.PROPRIEDADE_RURAL PR,
VORTEQ_PEC.PECUARISTA PC
WHERE PR.ID_ENTIDADE = PC.ID_ENTIDADE(+)
AND PR.ID_PROPRIEDADE_RURAL = :ID_PROPRIEDADE_RURAL)SQL"};

// Without the outer join: a property whose entity has no rancher yields no row.
constexpr db::Statement qVinculoAlteracao{"qVinculoAlteracao", "TRecursos.Vinculo", R"SQL(SELECT PR.ID_INTEGRACAO_VINCULO id,
TO_CHAR(1) tipo,
PC.ID_INTEGRACAO pecuarista,
PR.CODIGO_FAZENDA_INTEGRACAO propriedade,
PR.DESCRICAO nome_fiscal,
PR.INSCRICAO_PRODUTOR inscricao_estadual
FROM VORTEQ_PEC.PROPRIEDADE_RURAL PR,
VORTEQ_PEC.PECUARISTA PC
WHERE PR.ID_ENTIDADE = PC.ID_ENTIDADE
AND PR.ID_PROPRIEDADE_RURAL = :ID_PROPRIEDADE_RURAL)SQL"};

// The link identifier is stored on the property row itself, so each property holds one link
// identifier.
constexpr db::Statement qVinculoUpdate{"qVinculoUpdate", "TRecursos.Vinculo", R"SQL(UPDATE VORTEQ_PEC.PROPRIEDADE_RURAL P SET P.ID_INTEGRACAO_VINCULO = :ID_INTEGRACAO_VINCULO WHERE P.ID_PROPRIEDADE_RURAL = :ID_PROPRIEDADE_RURAL)SQL"};

// Ignores the id and sends the whole row, one member per column.
std::string daLinha(const db::Query& linha, const std::string&) { return linhaParaJson(linha); }

}  // namespace

// No URL comes back for a rancher, so updateUrl is nullptr and the Registro's second member is
// empty.
const Endpoint endpointPecuarista{
    .parametro = "ID_PECUARISTA",
    .selectInsercao = &qPecuaristaInsercao,
    .montarInsercao = daLinha,
    .inserir = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) {
        return Registro{cliente.inserirPecuarista(id, jsonEnvio, jsonRetorno).idPecuarista, {}};
    },
    .update = &qPecuaristaUpdate,
    .colunaIntegracao = "ID_INTEGRACAO",
    .updateUrl = nullptr,
    .selectAlteracao = &qPecuaristaAlteracao,
    .montarAlteracao = daLinha,
    .alterar = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) { cliente.alterarPecuarista(id, jsonEnvio, jsonRetorno); },
};

// Its identifier column is CODIGO_FAZENDA_INTEGRACAO, matching the bind name in
// qPropriedadeUpdate.
const Endpoint endpointPropriedade{
    .parametro = "ID_PROPRIEDADE_RURAL",
    .selectInsercao = &qPropriedadeInsercao,
    .montarInsercao = daLinha,
    .inserir = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) {
        return Registro{cliente.inserirPropriedade(id, jsonEnvio, jsonRetorno).idPropriedade, {}};
    },
    .update = &qPropriedadeUpdate,
    .colunaIntegracao = "CODIGO_FAZENDA_INTEGRACAO",
    .updateUrl = nullptr,
    .selectAlteracao = &qPropriedadeAlteracao,
    .montarAlteracao = daLinha,
    .alterar = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) { cliente.alterarPropriedade(id, jsonEnvio, jsonRetorno); },
};

// Shares the ID_PROPRIEDADE_RURAL key with endpointPropriedade but writes ID_INTEGRACAO_VINCULO,
// so the same id value drives both endpoints without overwriting each other's identifier.
const Endpoint endpointVinculo{
    .parametro = "ID_PROPRIEDADE_RURAL",
    .selectInsercao = &qVinculoInsercao,
    .montarInsercao = daLinha,
    .inserir = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) {
        return Registro{cliente.inserirVinculo(id, jsonEnvio, jsonRetorno).idVinculo, {}};
    },
    .update = &qVinculoUpdate,
    .colunaIntegracao = "ID_INTEGRACAO_VINCULO",
    .updateUrl = nullptr,
    .selectAlteracao = &qVinculoAlteracao,
    .montarAlteracao = daLinha,
    .alterar = [](niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                  std::string& jsonRetorno) { cliente.alterarVinculo(id, jsonEnvio, jsonRetorno); },
};

}  // namespace molvanta::resources
