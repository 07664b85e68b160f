#pragma once

#include "db/connection.h"
#include "rest/server_class.h"

#include <memory>
#include <string>

namespace molvanta::resources {

struct Endpoint;  // endpoint.h
struct Registro;
using Montagem = std::string (*)(const db::Query& linha, const std::string& id);

// The NicePlanet resource endpoints: each carries one ERP record to
// NicePlanet through the client and stores the identifier NicePlanet
// assigns. One instance per REST call.
class TRecursos : public rest::ServerInstance {
public:
    TRecursos();

    rest::MethodResult Pecuarista(std::string PecuaristaID, std::string Operacao);
    rest::MethodResult Propriedade(std::string PropriedadeID, std::string Operacao);
    rest::MethodResult NFe(std::string NFeID, std::string Operacao);
    rest::MethodResult GTA(std::string GTAID, std::string Operacao);
    rest::MethodResult Vinculo(std::string VinculoID, std::string Operacao);
    rest::MethodResult ArquivoPecuarista(std::string ArquivoID, std::string Operacao);
    rest::MethodResult ArquivoPropriedade(std::string ArquivoID, std::string Operacao);
    rest::MethodResult ResolveMonitoramento(std::string OrdemCompraGadoID);

    // The module's own SELECTs and UPDATEs: session credentials, then the
    // ERP role. Every statement commits as it runs, so what a call wrote
    // stays written and no transaction holds locks past the statement.
    db::Connection FDConnection;
    // This call's connection to "data_base", handed to the client: session
    // credentials, no role. Never shared with another call.
    std::unique_ptr<db::Connection> Database1;

    static constexpr const char* DatabaseName = "data_base";
    // Registers DatabaseName for the whole process, before any call needs it;
    // its handler reads the login of whichever call connects.
    static void RegisterDatabase();

private:
    // Database1 with SERVER NAME, USER NAME and PASSWORD from the session; not opened.
    db::Connection& getDataBase();
    void FDConnectionBeforeConnect(db::Connection& connection);
    void FDConnectionAfterConnect(db::Connection& connection);
    static void Database1BeforeConnect(db::Connection& connection);

    // The request text of the first row of sql (its one parameter = id);
    // empty without a row.
    std::string textoDoRegistro(const db::Statement& statement, const char* parametro, const std::string& id,
                                Montagem montar);
    void executar(const db::Statement& statement, const db::NamedParams& parametros);
    // The endpoint's UPDATE with the identifier NicePlanet returned; nothing when it is empty.
    void gravarIdentificador(const Endpoint& endpoint, const std::string& id, const Registro& registro);
    rest::MethodResult enviar(const Endpoint& endpoint, const std::string& id, const std::string& Operacao);
};

// Registration of the class and its methods with the REST server.
rest::ClassInfo RecursosGetClass();

}  // namespace molvanta::resources
