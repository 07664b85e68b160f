/*
 * Builds each error shape as an ordered_json, so members serialise in the order written here, with
 * the message copied into a string.
 */
#include "common/error_answers.h"

namespace molvanta {

nlohmann::ordered_json restErrorObject(std::string_view message) {
    return nlohmann::ordered_json{{"error", std::string(message)}};
}

nlohmann::ordered_json industrialErrorObject(std::string_view message) {
    // The code is the string "404", not a number.
    return nlohmann::ordered_json{{"errorCode", "404"}, {"errorMessage", std::string(message)}};
}

nlohmann::ordered_json clientFailureObject(std::string_view message) {
    return nlohmann::ordered_json{{"status", "error"}, {"message", std::string(message)}};
}

nlohmann::ordered_json erroObject(std::string_view message) {
    return nlohmann::ordered_json{{"Erro", std::string(message)}};
}

}  // namespace molvanta
