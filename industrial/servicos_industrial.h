#pragma once

#include "db/connection.h"
#include "industrial/document.h"
#include "industrial/protheus_types.h"
#include "industrial/regional_format.h"
#include "net/http_client.h"
#include "rest/server_class.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace molvanta::industrial {

// What one document operation sends: every row of its main statement
// becomes one document posted to a Protheus service and logged.
struct DocumentOperation {
    db::Query& principal;  // main statement, its parameters already set
    std::size_t cabecalhoInicio = 0;  // columns of the header pairs, inclusive
    std::size_t cabecalhoFim = std::numeric_limits<std::size_t>::max();
    // Adds the nested arrays and objects of the current main row.
    std::function<void(Json& documento)> partes;
    TSProtheus servico = TSProtheus::SS_MATA010;
    std::string recurso;        // resource name of the log
    std::string identificador;  // log identifier; empty for most operations
};

struct DocumentOperationResult {
    rest::MethodResult resultado;  // parsed answer to the last document sent
    bool enviou = false;           // at least one row was sent
};

// The industrial integration services: one instance per REST call.
class TServicosIndustrial : public rest::ServerInstance {
public:
    // Connects (session credentials, role) and reads the Protheus address.
    TServicosIndustrial();

    rest::MethodResult Produto(std::string idProduto, std::string operacao);
    rest::MethodResult Grupo(std::string idGrupo, std::string operacao);
    rest::MethodResult Familia(std::string idFamilia, std::string operacao);

    // Sends one document; statusCode receives the HTTP status when one exists.
    std::string requestServiceProtheusIndy(TMetodo metodo, TSProtheus servico, const Json& json, int& statusCode);
    // Next value of an Oracle sequence.
    double sequence(const std::string& Nome_Sequence);
    void gravaLogIntegracao(const std::string& recurso, TMetodo metodo, int statusCode, const std::string& chave,
                            const std::string& json_envio, const std::string& json_retorno,
                            const std::string& identificador);
    // Removes the staging row Protheus accepted; never fails.
    void excluirRegistroTemporario(const std::string& idDocumento, const std::string& operacao,
                                   const std::string& recurso);

    // The common shape of every document operation.
    DocumentOperationResult enviarDocumentos(const DocumentOperation& operacao, const std::string& codigoOperacao);

    // Status logged when an exchange produced no HTTP status (no address,
    // transport failure).
    static constexpr int semStatus = 0;

    db::Connection ConnectionOracle;
    db::Query qDadosAPI{ConnectionOracle};
    db::Query qProduto{ConnectionOracle};
    db::Query qGrupo{ConnectionOracle};
    db::Query qFamilia{ConnectionOracle};
    db::Query qIntegracaoRecurso{ConnectionOracle};
    db::Query qIntegracaoLog{ConnectionOracle};
    net::HttpClient idHTTP1;

private:
    void DataModuleCreate();
    void ConnectionOracleBeforeConnect(db::Connection& connection);
    void ConnectionOracleAfterConnect(db::Connection& connection);

    // gravaLogIntegracao in one transaction with the staging deletion, which
    // runs only when asked.
    void gravarTroca(const std::string& recurso, TMetodo metodo, int statusCode, const std::string& chave,
                     const std::string& json_envio, const std::string& json_retorno,
                     const std::string& identificador, bool excluirTemporario);
    // The log rows and the resource row of one exchange.
    void escreverLog(const std::string& recurso, TMetodo metodo, int statusCode, const std::string& chave,
                     const std::string& json_envio, const std::string& json_retorno,
                     const std::string& identificador);
    // Closes the earlier pending log rows of the document; true when there were some.
    bool resolverPendencias(std::int64_t idRecurso, std::int64_t idLog, const std::string& identificador,
                            const std::string& chave);
    rest::MethodResult enviarCadastro(db::Query& statement, TSProtheus servico, const std::string& recurso,
                                      const std::string& chave, const std::string& operacao);
    Json respostaComoObjeto(const std::string& resposta, TMetodo metodo) const;
    std::string chaveDaLinha(const db::Query& principal) const;

    RegionalSettings regional_;
};

// The error object of the industrial services: {"errorCode":"404","errorMessage":mensagem}.
Json converterMensagemParaJSON(const std::string& mensagem);

// Registration of the class and its methods with the REST server.
rest::ClassInfo ServicosIndustrialGetClass();

}  // namespace molvanta::industrial
