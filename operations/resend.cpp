#include "operations/resend.h"

#include "common/text.h"
#include "exchange/exchange.h"
#include "industrial/integration_log.h"
#include "industrial/resource_names.h"
#include "niceplanet/resource_names.h"
#include "niceplanet/niceplanet_api.h"

#include <algorithm>
#include <array>

namespace molvanta::operations {

namespace {

constexpr const char* industrialClass = "TServicosIndustrial";
constexpr const char* nicePlanetClass = "TRecursos";

// Industrial resources by the name their log rows carry. Undo calls log
// under the forward resource; master data is undone by its own method.
struct IndustrialResource {
    const char* name;
    const char* undo;  // the undo method; null: the forward method with "D"
    bool textKey;      // master data: the key is the staging row's text
};

constexpr std::array<IndustrialResource, 13> industrialResources{{
    {industrial::recurso::Produto, nullptr, true},
    {industrial::recurso::Grupo, nullptr, true},
    {industrial::recurso::Familia, nullptr, true},
    {industrial::recurso::RecebimentoAnimais, "DesfazerRecebimentoAnimais", false},
    {industrial::recurso::RecepcaoProduto, "DesfazerRecepcaoProduto", false},
    {industrial::recurso::DevolucaoFisica, "DesfazerDevolucaoFisica", false},
    {industrial::recurso::AcertoPecuarista, "DesfazerAcertoPecuarista", false},
    {industrial::recurso::Abate, "DesfazerAbate", false},
    {industrial::recurso::Quarteio, "DesfazerQuarteio", false},
    {industrial::recurso::Desossa, "DesfazerDesossa", false},
    {industrial::recurso::Reprocesso, "DesfazerReprocesso", false},
    {industrial::recurso::Inventario, "DesfazerInventario", false},
    {industrial::recurso::RomaneioExpedicao, "DesfazerRomaneioExpedicao", false},
}};

// Reclassification logs its type code before the verb label. Only these
// types log the call's own key; "EX" logs the key of each order instead.
constexpr const char* reclassificacao = industrial::recurso::Reclassificacao;
constexpr std::array<const char*, 3> reclassificacaoTypes{"NF", "MP", "OP"};

// The TRecursos method that sends each kind of NicePlanet record, by the
// code of NicePlanet's call (niceplanet::sendCalls()). Authentication,
// lookups and the consultation of a monitoring request are not sends of
// their own; the monitoring request is sent again whole.
struct NicePlanetMethod {
    const char* code;
    const char* method;
};

constexpr std::array<NicePlanetMethod, 7> nicePlanetMethods{{
    {"PEC", "Pecuarista"},
    {"PRO", "Propriedade"},
    {"VCL", "Vinculo"},
    {"NFe", "NFe"},
    {"GTA", "GTA"},
    {"APC", "ArquivoPecuarista"},
    {"APR", "ArquivoPropriedade"},
}};
constexpr const char* monitoringMethod = "ResolveMonitoramento";

struct NicePlanetResource {
    const char* method;
    const char* operacao;  // null: the method takes the key alone
    const char* code;
};

// The operation code that gives the logged verb. CONSULTA sends nothing
// worth repeating; PATCH comes from a code the log does not keep.
std::optional<std::string> operacaoOfLabel(std::string_view label) {
    const auto verb = exchange::verbOfLabel(label);
    if (!verb || *verb == exchange::Verb::GET || *verb == exchange::Verb::PATCH) return std::nullopt;
    return exchange::verbLetter(*verb);
}

bool wholeNumber(std::string_view text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<ResendCall> industrialCall(const IndustrialResource& resource, const std::string& identifier,
                                         const std::string& key) {
    const auto operacao = operacaoOfLabel(identifier);
    if (!operacao || key.empty() || (!resource.textKey && !wholeNumber(key))) return std::nullopt;
    if (*operacao == "D" && resource.undo) return ResendCall{industrialClass, resource.undo, {key, *operacao}};
    return ResendCall{industrialClass, resource.name, {key, *operacao}};
}

// Reclassificacao(chave, tipo, operacao): only the forward call logs its
// type; an undo row (no type) cannot be told apart by its arguments.
std::optional<ResendCall> reclassificacaoCall(const std::string& identifier, const std::string& key) {
    const std::string_view text = identifier;
    const std::string_view prefix = industrial::reclassificacaoPrefix;
    if (!text.starts_with(prefix) || !wholeNumber(key)) return std::nullopt;
    const auto rest = text.substr(prefix.size());
    const auto blank = rest.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string tipo(rest.substr(0, blank));
    const auto operacao = operacaoOfLabel(rest.substr(blank + 1));
    const bool ownKey = std::any_of(reclassificacaoTypes.begin(), reclassificacaoTypes.end(),
                                    [&](const char* type) { return tipo == type; });
    if (!operacao || !ownKey) return std::nullopt;
    return ResendCall{industrialClass, reclassificacao, {key, tipo, *operacao}};
}

std::optional<ResendCall> nicePlanetCall(const NicePlanetResource& resource, const std::string& key) {
    const std::string start = std::string(resource.code) + " ";
    if (!key.starts_with(start) || key.size() == start.size()) return std::nullopt;
    const auto id = key.substr(start.size());
    if (!resource.operacao) return ResendCall{nicePlanetClass, resource.method, {id}};
    return ResendCall{nicePlanetClass, resource.method, {id, resource.operacao}};
}

// The industrial services find their resource ignoring case.
const IndustrialResource* industrialResource(const std::string& resource) {
    const auto found = std::find_if(industrialResources.begin(), industrialResources.end(),
                                    [&](const auto& r) { return equalsIgnoringCase(resource, r.name); });
    return found == industrialResources.end() ? nullptr : &*found;
}

std::optional<NicePlanetResource> nicePlanetResource(const std::string& resource) {
    if (resource == niceplanet::recurso::solicitacao || resource == niceplanet::recurso::monitoramento)
        return NicePlanetResource{monitoringMethod, nullptr, niceplanet::monitoringCode};
    for (const auto& call : niceplanet::sendCalls()) {
        if (resource != call.resource) continue;
        const auto method = std::find_if(nicePlanetMethods.begin(), nicePlanetMethods.end(),
                                         [&](const auto& m) { return std::string_view(m.code) == call.code; });
        if (method == nicePlanetMethods.end()) return std::nullopt;
        return NicePlanetResource{method->method, call.metodo == niceplanet::tMetodo::POST ? "I" : "U", call.code};
    }
    return std::nullopt;
}

}  // namespace

std::string ResendCall::text() const {
    std::string result = className + "/" + methodName;
    for (const auto& argument : arguments) result += "/" + argument;
    return result;
}

std::string ResendCall::path() const {
    std::string result = className == nicePlanetClass ? "/datasnap/rest/" : "/api/rest/";
    result += pathSegment(className) + '/' + pathSegment(methodName);
    for (const auto& argument : arguments) result += '/' + pathSegment(argument);
    return result;
}

std::optional<ResendCall> resendCall(const std::string& resource, const std::string& identifier,
                                     const std::string& key) {
    if (equalsIgnoringCase(resource, reclassificacao)) return reclassificacaoCall(identifier, key);
    if (const auto* industrial = industrialResource(resource)) return industrialCall(*industrial, identifier, key);
    if (const auto nicePlanet = nicePlanetResource(resource)) return nicePlanetCall(*nicePlanet, key);
    return std::nullopt;
}

bool resourceHasCalls(const std::string& resource) {
    return equalsIgnoringCase(resource, reclassificacao) || industrialResource(resource) ||
           nicePlanetResource(resource).has_value();
}

}  // namespace molvanta::operations
