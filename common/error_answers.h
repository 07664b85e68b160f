#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace molvanta {

// The error objects the server's callers read, one builder per shape, so a
// shape is written down once. Member order is part of the shape: callers
// compare answers as text.

// {"error": message}: a refusal of the REST server, and of the monitor
// (which may add members after it).
nlohmann::ordered_json restErrorObject(std::string_view message);

// {"errorCode": "404", "errorMessage": message}: the industrial services'
// answer for any failure; the code is always "404".
nlohmann::ordered_json industrialErrorObject(std::string_view message);

// {"status": "error", "message": message}: the NicePlanet client's answer
// when an exchange with the service failed.
nlohmann::ordered_json clientFailureObject(std::string_view message);

// {"Erro": message}: a NicePlanet call's failure as its caller receives it.
nlohmann::ordered_json erroObject(std::string_view message);

}  // namespace molvanta
