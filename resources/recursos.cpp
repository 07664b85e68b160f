/*
 * Implements TRecursos, the REST class that sends ERP records to NicePlanet. Each public method
 * hands its Endpoint to enviar. enviar builds the JSON from a SELECT and calls the endpoint's
 * insert or change function through a tNicePlanetAPI client on the caller's database. It then
 * stores the identifier NicePlanet returns with the endpoint's UPDATEs. When an insert leaves an
 * exchange open, the identifier is written first, and exchange::Book then records the exchange
 * with gravarRegistro. gravarRegistro is also registered once per process as the SMGEO recorder,
 * so a replay can finish ERP writes that failed.
 */
#include "resources/recursos.h"

#include "common/call_context.h"
#include "common/text.h"
#include "db/database_registry.h"
#include "db/session_conventions.h"
#include "exchange/book.h"
#include "exchange/ledger.h"
#include "resources/endpoint.h"
#include "resources/method_catalogue.h"
#include "resources/texto_envio.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace molvanta::resources {

namespace {

// The inserting endpoints whose NicePlanet exchanges are journaled, by the
// exchange's resource name.
const Endpoint* endpointDoRecurso(const std::string& recurso) {
    // Only these five resource names are known. Any other exchange reaching gravarRegistro raises
    // an error and nothing is written.
    static const std::pair<const char*, const Endpoint*> tabela[] = {
        {"pecuarista_novo", &endpointPecuarista}, {"propriedade_nova", &endpointPropriedade},
        {"vinculo_novo", &endpointVinculo},       {"nfe_nova", &endpointNFe},
        {"gta_nova", &endpointGTA},
    };
    for (const auto& [nome, endpoint] : tabela)
        if (recurso == nome) return endpoint;
    return nullptr;
}

// Records an accepted registration whose ERP writes failed: what is still
// missing of its log row and its identifier, in one transaction with the
// end of its row in the server's table. The statements are the ones of a
// call; the replay and an identical retry come here.
void gravarRegistro(db::Connection& conexao, const exchange::Exchange& troca, exchange::LedgerEnd fim) {
    const Endpoint* endpoint = endpointDoRecurso(troca.resource);
    if (endpoint == nullptr) throw std::runtime_error("Recurso NicePlanet sem registro no ERP: " + troca.resource);
    // feito tells whether an earlier attempt already marked a step as written in the exchange's
    // stagedRows.
    const auto feito = [&](const char* marca) {
        return std::find(troca.stagedRows.begin(), troca.stagedRows.end(), marca) != troca.stagedRows.end();
    };
    const auto espaco = troca.key.find(' ');
    // A key such as "PEC 123" gives the id "123"; a key without a blank is used whole.
    const auto id = espaco == std::string::npos ? troca.key : troca.key.substr(espaco + 1);
    db::Transaction transacao(conexao);
    // Steps already marked are skipped, so a retry writes neither the log row nor the identifier
    // twice. When both are marked, only the ledger row is ended.
    if (!feito(niceplanet::trocaLogGravado) || !feito(niceplanet::trocaIdGravado)) {
        niceplanet::tNicePlanetAPI cliente(conexao);
        // The flag asks for the log row only when it is still missing. The returned identifier is
        // what the endpoint's UPDATE stores.
        const auto idNicePlanet = cliente.gravarRegistroAceito(troca, !feito(niceplanet::trocaLogGravado));
        if (!feito(niceplanet::trocaIdGravado)) {
            db::Query query(conexao, *endpoint->update);
            query.setParam(endpoint->parametro, id);
            query.setParam(endpoint->colunaIntegracao, idNicePlanet);
            query.execute();
        }
    }
    // KeepAnswer marks the ledger row Recorded and Clear deletes it; any other end leaves it as it
    // is. All of it commits together with the ERP writes above.
    if (fim == exchange::LedgerEnd::KeepAnswer) exchange::ledgerSetState(conexao, troca, exchange::State::Recorded);
    else if (fim == exchange::LedgerEnd::Clear) exchange::ledgerDelete(conexao, troca.id);
    transacao.commit();
}

void registrarGravador() {
    // Both the constructor and RegisterDatabase call this, possibly from several threads;
    // call_once registers the recorder a single time.
    static std::once_flag uma;
    std::call_once(uma, [] { exchange::setServiceRecorder("SMGEO", gravarRegistro); });
}

}  // namespace

TRecursos::TRecursos() {
    registrarGravador();
    // Every connection of FDConnection copies the session credentials before connecting and
    // enables the ERP role after.
    FDConnection.beforeConnect = [this](db::Connection& c) { FDConnectionBeforeConnect(c); };
    FDConnection.afterConnect = [this](db::Connection& c) { FDConnectionAfterConnect(c); };
    Database1 = db::connectionFor(DatabaseName);
}

void TRecursos::RegisterDatabase() {
    db::registerDatabase(DatabaseName, &TRecursos::Database1BeforeConnect);
    registrarGravador();  // journaled answers of an earlier run are recorded by the replay
}

void TRecursos::FDConnectionBeforeConnect(db::Connection& connection) { db::copySessionCredentials(connection); }

void TRecursos::FDConnectionAfterConnect(db::Connection& connection) { db::enableErpRole(connection); }

void TRecursos::Database1BeforeConnect(db::Connection& connection) { db::copySessionCredentials(connection); }

db::Connection& TRecursos::getDataBase() {
    // When the call carries a password, Database1 is pointed at the caller's database and login
    // before each use. Otherwise it keeps its previous settings.
    if (const auto& caller = callContext(); caller.password) {
        Database1->setDatabase(caller.database);
        Database1->setUserName(caller.user);
        Database1->setPassword(callerPassword());
    }
    return *Database1;
}

std::string TRecursos::textoDoRegistro(const db::Statement& statement, const char* parametro, const std::string& id,
                                       Montagem montar) {
    db::Query query(FDConnection, statement);
    query.setParam(parametro, id);
    query.open();
    // A SELECT with no row gives empty text without calling montar, and the insert or change
    // function then receives that empty text.
    return query.isEmpty() ? std::string() : montar(query, id);
}

void TRecursos::executar(const db::Statement& statement, const db::NamedParams& parametros) {
    db::Query query(FDConnection, statement);
    for (const auto& [nome, valor] : parametros) query.setParam(nome, valor);
    query.execute();
}

void TRecursos::gravarIdentificador(const Endpoint& endpoint, const std::string& id, const Registro& registro) {
    if (registro.id.empty()) return;  // nothing was registered
    executar(*endpoint.update, {{endpoint.parametro, id}, {endpoint.colunaIntegracao, registro.id}});
    if (endpoint.updateUrl == nullptr) return;
    // The whole URL stays in the exchange's log row.
    executar(*endpoint.updateUrl,
             {{endpoint.parametro, id}, {"URL_RETORNO_NICEPLANET", cutToBytes(registro.url, bytesUrlRetorno)}});
}

rest::MethodResult TRecursos::enviar(const Endpoint& endpoint, const std::string& id, const std::string& Operacao) {
    std::string jsonRetorno;
    {
        niceplanet::tNicePlanetAPI cliente(getDataBase());
        if (Operacao == "I") {
            const auto jsonEnvio = textoDoRegistro(*endpoint.selectInsercao, endpoint.parametro, id,
                                                   endpoint.montarInsercao);
            cliente.anotarTrocas();
            Registro registro;
            try {
                registro = endpoint.inserir(cliente, id, jsonEnvio, jsonRetorno);
            } catch (const niceplanet::FalhaLogIntegracao& falha) {
                // With no open exchange, the identifier NicePlanet gave is still stored before the
                // failure is rethrown to the caller.
                if (cliente.trocaAberta() == nullptr) {
                    // NicePlanet holds the record: keep its identifier, then report the failure.
                    gravarIdentificador(endpoint, id, Registro{falha.id, falha.url});
                    throw;
                }
                // With an exchange open, the failure's identifier and URL go on as a normal
                // result, and the journal below records what is missing.
                registro = Registro{falha.id, falha.url};
            }
            if (auto* troca = cliente.trocaAberta()) {
                // The answer is journaled: whatever the database does now,
                // the identifier NicePlanet gave is recorded once.
                // The identifier first, even when the log row failed.
                try {
                    // A database error here is swallowed. Without the trocaIdGravado mark, the
                    // recorder writes the identifier later.
                    gravarIdentificador(endpoint, id, registro);
                    troca->stagedRows.push_back(niceplanet::trocaIdGravado);
                } catch (const db::DatabaseError&) {
                }
                // The exchange is handed to the book with gravarRegistro, which writes what
                // stagedRows does not yet mark.
                exchange::Book::current().record(cliente.conexao(), *troca, gravarRegistro);
            } else {
                gravarIdentificador(endpoint, id, registro);
            }
        } else if (Operacao == "U" && endpoint.selectAlteracao != nullptr) {
            const auto jsonEnvio = textoDoRegistro(*endpoint.selectAlteracao, endpoint.parametro, id,
                                                   endpoint.montarAlteracao);
            endpoint.alterar(cliente, id, jsonEnvio, jsonRetorno);
        }
    }  // the client is released before its answer is read
    return respostaComoObjeto(jsonRetorno);
}

rest::MethodResult TRecursos::Pecuarista(std::string PecuaristaID, std::string Operacao) {
    return enviar(endpointPecuarista, PecuaristaID, Operacao);
}

rest::MethodResult TRecursos::Propriedade(std::string PropriedadeID, std::string Operacao) {
    return enviar(endpointPropriedade, PropriedadeID, Operacao);
}

rest::MethodResult TRecursos::NFe(std::string NFeID, std::string Operacao) {
    return enviar(endpointNFe, NFeID, Operacao);
}

rest::MethodResult TRecursos::GTA(std::string GTAID, std::string Operacao) {
    return enviar(endpointGTA, GTAID, Operacao);
}

rest::MethodResult TRecursos::Vinculo(std::string VinculoID, std::string Operacao) {
    return enviar(endpointVinculo, VinculoID, Operacao);
}

rest::MethodResult TRecursos::ArquivoPecuarista(std::string ArquivoID, std::string Operacao) {
    return enviar(endpointArquivoPecuarista, ArquivoID, Operacao);
}

rest::MethodResult TRecursos::ArquivoPropriedade(std::string ArquivoID, std::string Operacao) {
    return enviar(endpointArquivoPropriedade, ArquivoID, Operacao);
}

// The names given with each method are its REST parameter names, in the order of the method's
// arguments.
rest::ClassInfo RecursosGetClass() {
    using T = TRecursos;
    return rest::ClassInfo{"TRecursos",
                           rest::factory<T>(),
                           {
                               rest::method("Pecuarista", &T::Pecuarista, {"PecuaristaID", "Operacao"}),
                               rest::method("Propriedade", &T::Propriedade, {"PropriedadeID", "Operacao"}),
                               rest::method("NFe", &T::NFe, {"NFeID", "Operacao"}),
                               rest::method("GTA", &T::GTA, {"GTAID", "Operacao"}),
                               rest::method("Vinculo", &T::Vinculo, {"VinculoID", "Operacao"}),
                               rest::method("ArquivoPecuarista", &T::ArquivoPecuarista, {"ArquivoID", "Operacao"}),
                               rest::method("ArquivoPropriedade", &T::ArquivoPropriedade, {"ArquivoID", "Operacao"}),
                               rest::method("ResolveMonitoramento", &T::ResolveMonitoramento, {"OrdemCompraGadoID"}),
                           },
                           recursosNotes()};
}

}  // namespace molvanta::resources
