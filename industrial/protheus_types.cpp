/*
 * Gives the text forms used to build a request: the HTTP method name, the service name appended to
 * the base URL, and the verb picked from a caller's operation code. The two verb conversions are
 * delegated to the exchange layer.
 */
#include "industrial/protheus_types.h"

namespace molvanta::industrial {

const char* metodoName(TMetodo metodo) { return exchange::verbName(metodo); }

const char* servicoName(TSProtheus servico) {
    switch (servico) {
        case TSProtheus::SS_MATA010: return "SS_MATA010";
        case TSProtheus::SS_MATA035: return "SS_MATA035";
        case TSProtheus::SS_MATA140: return "SS_MATA140";
        case TSProtheus::SS_MATA460: return "SS_MATA460";
        case TSProtheus::SS_MATA261: return "SS_MATA261";
        case TSProtheus::SS_MATA270: return "SS_MATA270";
        case TSProtheus::SS_ABATE: return "SS_ABATE";
        case TSProtheus::SS_ROMANLIB: return "SS_ROMANLIB";
        case TSProtheus::SS_QUARTEIO: return "SS_QUARTEIO";
        case TSProtheus::SS_DESOSSA: return "SS_DESOSSA";
        case TSProtheus::SS_RETRABALHO: return "SS_RETRABALHO";
    }
    // Only for a value outside the eleven services; the request URL would then end in a bare
    // slash.
    return "";
}

TMetodo retornaMetodo(const std::string& operacao) { return exchange::verbOfOperation(operacao); }

}  // namespace molvanta::industrial
