#pragma once

#include "db/connection.h"
#include "rest/server_class.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace molvanta::resources {

// The request text of a row: a compact JSON object, one member per column in
// SELECT-list order, named by the column label in lower case. Text columns are
// strings (NULL ""), whole and floating numbers are numbers (NULL 0), exact
// decimals are numbers (NULL null); any other type fails with "Cannot find
// type for field".
std::string linhaParaJson(const db::Query& query);

// A member of a concatenated request text: its name and the column it reads.
struct MembroTexto {
    std::string_view nome;
    std::string_view coluna;
};

// A concatenated request text: abertura, then the members joined by
// separador, then "}" right after the last value. Every value is the column
// read as text and written as a JSON string, escaped, so the text is always
// valid JSON; a value without quote, backslash or control character goes
// out exactly as it reads.
std::string textoConcatenado(const db::Query& query, std::string_view abertura, std::string_view separador,
                             const std::vector<MembroTexto>& membros);

// A JSON string literal of a value, quotes included; other characters as
// they are (UTF-8).
std::string textoJson(std::string_view valor);

// The answer text in 7-bit ASCII: an accented Latin letter becomes its base
// letter, any other character outside ASCII (and any byte that is not
// UTF-8) becomes "?".
std::string paraAscii(std::string_view texto);

// The answer text as an endpoint's result: a JSON object is returned, an
// empty or malformed text gives no object, other JSON (an array, a string,
// a number) is an error.
rest::MethodResult respostaComoObjeto(const std::string& jsonRetorno);

}  // namespace molvanta::resources
