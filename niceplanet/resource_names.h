#pragma once

#include <string>
#include <vector>

namespace molvanta::db {
struct Statement;
}

// The integracao_recurso names the NicePlanet client looks its routes up by
// (tNicePlanetAPI::set_servico). A name without its row fails the call.
namespace molvanta::niceplanet {

namespace recurso {
inline constexpr const char* autenticacao = "autenticacao";
inline constexpr const char* pecuarista = "pecuarista";
inline constexpr const char* propriedade = "propriedade";
inline constexpr const char* vinculos = "vinculos";
inline constexpr const char* solicitacao = "solicitacao";
inline constexpr const char* solicitacaoConsulta = "solicitacao_consulta";
inline constexpr const char* monitoramento = "monitoramento";
}  // namespace recurso

// Those of the registration calls, from their table.
std::vector<std::string> registrationResources();

// Every name: the ones above and the registrations'.
std::vector<std::string> resourceNames();

// The client's own statements for its service row (SMGEO) and for a
// resource's row by name (:NOME_RECURSO).
const db::Statement& serviceRowStatement();
const db::Statement& resourceRowStatement();

}  // namespace molvanta::niceplanet
