#include "industrial/protheus_types.h"

namespace molvanta::industrial {

const char* metodoName(TMetodo metodo) {
    switch (metodo) {
        case TMetodo::POST: return "POST";
        case TMetodo::PUT: return "PUT";
        case TMetodo::GET: return "GET";
        case TMetodo::DELETE: return "DELETE";
        case TMetodo::PATCH: return "PATCH";
    }
    return "PATCH";
}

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
    return "";
}

TMetodo retornaMetodo(const std::string& operacao) {
    switch (operacao.empty() ? '\0' : operacao.front()) {
        case 'I': return TMetodo::POST;
        case 'U': return TMetodo::PUT;
        case 'G': return TMetodo::GET;
        case 'D': return TMetodo::DELETE;
        default: return TMetodo::PATCH;
    }
}

}  // namespace molvanta::industrial
