#pragma once

#include "exchange/exchange.h"

#include <string>

namespace molvanta::industrial {

// Verb of a Protheus exchange: the exchange's own verb, so that its log
// label and letter need no translation.
using TMetodo = exchange::Verb;

// Protheus service addressed; the name is the last segment of the URL.
enum class TSProtheus {
    SS_MATA010 = 0,
    SS_MATA035 = 1,
    SS_MATA140 = 2,
    SS_MATA460 = 3,
    SS_MATA261 = 4,
    SS_MATA270 = 5,
    SS_ABATE = 6,
    SS_ROMANLIB = 7,
    SS_QUARTEIO = 8,
    SS_DESOSSA = 9,
    SS_RETRABALHO = 10,
};

const char* metodoName(TMetodo metodo);     // "POST", "PUT", ...
const char* servicoName(TSProtheus servico);  // "SS_MATA010", ...

// Verb for the operation code sent by the caller: by its first character,
// case-sensitively ("I" POST, "U" PUT, "G" GET, "D" DELETE, other PATCH).
TMetodo retornaMetodo(const std::string& operacao);

}  // namespace molvanta::industrial
