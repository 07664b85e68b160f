#pragma once

// Helpers shared by the parts of tNicePlanetAPI; not for other folders.

#include "db/value.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace molvanta::niceplanet::detail {

using Json = nlohmann::ordered_json;

// A failure of an operation, with the message the record and the log carry.
class Falha : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The service answered a value that decides (an identifier, a monitoring
// number, a situation code) and that its ERP column cannot hold: the
// service's fault, and nothing of the answer is written.
class FalhaDoServico : public Falha {
public:
    FalhaDoServico(const std::string& valor, const std::string& coluna);
};

// valor must be a whole number of at most 38 digits (an ERP NUMBER
// column); an empty value stores nothing and passes.
void exigirNumero(const std::string& valor, const char* coluna);
// valor must fit a VARCHAR2(bytes) column whole.
void exigirQueCaiba(const std::string& valor, const char* coluna, std::size_t bytes);

// The log's chave and identificador are VARCHAR2(500): an exchange whose
// key would not fit is refused before anything goes out.
void exigirChaveRegistravel(const std::string& chave, const std::string& identificador);

// Compact JSON text; bytes that are not UTF-8 become U+FFFD instead of
// failing the writer.
std::string jsonText(const Json& value);

// Parses an answer; a text that is not JSON raises Falha with the reader's message.
Json parseAnswer(const std::string& text);
// The answer as an object / an array, else Falha.
Json answerObject(const std::string& text);
Json answerArray(const std::string& text);

// The first element of a list, which must be an object (a copy: lists are
// often temporaries).
Json firstObject(const Json& list);

// A member that must be a string when present: absent or null give "",
// another type raises Falha.
std::string stringMember(const Json& object, const char* name);
// "error" as a boolean; absent is false, another type raises Falha.
bool errorMember(const Json& object);
// "insert_id" as a decimal integer; a missing, zero or non-integer value
// raises Falha (no identifier is ever made up). With the ERP column it goes
// to, a value of another type ("A1") is the service's fault (FalhaDoServico).
std::string insertIdMember(const Json& object, const char* coluna = nullptr);
// The answer is an object that does not say "error": true, so a caller
// would read it as accepted.
bool pareceAceite(const std::string& answer);

// A JSON value as text for a text field: a string unchanged, numbers and
// booleans in their text form (decimal separator from [Regional]), null,
// arrays and objects as "".
std::string valueText(const Json& value);

// A number given as text ("21", "21,5", "21.5"); anything else raises the
// conversion failure "'<text>' is not a valid floating point value".
double realNumber(const std::string& text);

// "dd/mm/yyyy[ hh:nn[:ss]]" as a date-time; false when it is not one.
bool parseRegionalDate(const std::string& text, db::DateTime& into);
// A JSON value as a date-time: ISO ("yyyy-mm-dd[Thh:nn:ss]") or regional
// text; false when it is neither.
bool valueToDate(const Json& value, db::DateTime& into);

}  // namespace molvanta::niceplanet::detail
