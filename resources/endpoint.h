#pragma once

#include "niceplanet/niceplanet_api.h"
#include "resources/recursos.h"

#include <cstddef>
#include <string>

namespace molvanta::resources {

// What an inserting call returned: NicePlanet's identifier (empty when
// nothing was registered) and, for files, the file's URL.
struct Registro {
    std::string id;
    std::string url;
};

using Insercao = Registro (*)(niceplanet::tNicePlanetAPI& cliente, const std::string& id,
                              const std::string& jsonEnvio, std::string& jsonRetorno);
using Alteracao = void (*)(niceplanet::tNicePlanetAPI& cliente, const std::string& id, const std::string& jsonEnvio,
                           std::string& jsonRetorno);

// URL_RETORNO_NICEPLANET is VARCHAR2(1000); a longer URL is stored cut.
inline constexpr std::size_t bytesUrlRetorno = 1000;

// One endpoint of the common pattern: "I" selects a row, registers it and
// stores the identifier; "U" selects a row and sends the change.
struct Endpoint {
    const char* parametro;  // the one parameter of both SELECTs and of the UPDATE's key
    const db::Statement* selectInsercao;
    Montagem montarInsercao;
    Insercao inserir;
    const db::Statement* update;   // stores the identifier
    const char* colunaIntegracao;  // the UPDATE's parameter for the identifier
    const db::Statement* updateUrl;  // then stores the file's URL; nullptr when none
    const db::Statement* selectAlteracao;  // nullptr: no update path
    Montagem montarAlteracao;
    Alteracao alterar;
};

extern const Endpoint endpointPecuarista, endpointPropriedade, endpointVinculo;  // recursos_cadastros.cpp
extern const Endpoint endpointNFe, endpointGTA;                                    // recursos_documentos_fiscais.cpp
extern const Endpoint endpointArquivoPecuarista, endpointArquivoPropriedade;       // recursos_arquivos.cpp

// recursos_monitoramento.cpp
extern const db::Statement qSolicitacaoAberta, qAtualizaSolicitacao, qAtualizaSolicitacaoRespondida,
    qAtualizaResultadoMonitoramento, qAtualizaOrdemCompra;

// Every statement TRecursos sends: its endpoints' and the monitoring resolution's.
db::StatementList statements();

}  // namespace molvanta::resources
