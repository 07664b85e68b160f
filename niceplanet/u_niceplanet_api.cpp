/*
 * Gives tNicePlanetAPI a constructor, a defaulted destructor and bodies for authentication, the
 * thirteen registration calls, the four listings and obterMonitoramento, each of which throws
 * std::logic_error through notYet. Only construction and destruction work here; every other call
 * shown ends in that exception and returns no value.
 */
#include "niceplanet/u_niceplanet_api.h"

#include <stdexcept>

namespace molvanta::niceplanet {

namespace {
// [[noreturn]] lets the value-returning bodies below end in this call without a return statement.
[[noreturn]] void notYet() { throw std::logic_error("tNicePlanetAPI: not built yet"); }
}  // namespace

// The nested Registration gets an empty definition here; it is a different type from
// detail::Registration.
struct tNicePlanetAPI::Registration {};

// Only the connection's address is kept, so the connection must outlive the object.
tNicePlanetAPI::tNicePlanetAPI(db::Connection& dataBase) : FDataBase(&dataBase) {}
tNicePlanetAPI::~tNicePlanetAPI() = default;

TAutenticacao tNicePlanetAPI::autenticacao(const std::string&, const std::string&) { notYet(); }
TPecuarista tNicePlanetAPI::inserirPecuarista(const std::string&, const std::string&, std::string&) { notYet(); }
TPecuarista tNicePlanetAPI::alterarPecuarista(const std::string&, const std::string&, std::string&) { notYet(); }
TPropriedade tNicePlanetAPI::inserirPropriedade(const std::string&, const std::string&, std::string&) { notYet(); }
TPropriedade tNicePlanetAPI::alterarPropriedade(const std::string&, const std::string&, std::string&) { notYet(); }
TVinculo tNicePlanetAPI::inserirVinculo(const std::string&, const std::string&, std::string&) { notYet(); }
TVinculo tNicePlanetAPI::alterarVinculo(const std::string&, const std::string&, std::string&) { notYet(); }
TNFe tNicePlanetAPI::inserirNFe(const std::string&, const std::string&, std::string&) { notYet(); }
TNFe tNicePlanetAPI::alterarNFe(const std::string&, const std::string&, std::string&) { notYet(); }
TGTA tNicePlanetAPI::inserirGTA(const std::string&, const std::string&, std::string&) { notYet(); }
TArquivo tNicePlanetAPI::inserirArquivoPecuarista(const std::string&, const std::string&, std::string&) { notYet(); }
TArquivo tNicePlanetAPI::alterarArquivoPecuarista(const std::string&, const std::string&, std::string&) { notYet(); }
TArquivo tNicePlanetAPI::inserirArquivoPropriedade(const std::string&, const std::string&, std::string&) { notYet(); }
TArquivo tNicePlanetAPI::alterarArquivoPropriedade(const std::string&, const std::string&, std::string&) { notYet(); }
TPecuarista tNicePlanetAPI::listarPecuarista(const std::string&, const std::string&) { notYet(); }
TPropriedade tNicePlanetAPI::listarPropriedade(const std::string&, const std::string&, const std::string&) { notYet(); }
TPecuarista tNicePlanetAPI::listarPecuaristaOffline(const std::string&, const std::string&) { notYet(); }
TPropriedade tNicePlanetAPI::listarPropriedadeOffline(const std::string&, const std::string&) { notYet(); }
TMonitoramento tNicePlanetAPI::obterMonitoramento(const std::string&, const std::string&, const std::string&,
                                                  const std::string&, bool, const std::string&, const std::string&,
                                                  const std::string&) {
    notYet();
}

}  // namespace molvanta::niceplanet
