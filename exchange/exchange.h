#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One exchange with an outside service, from the document going out to its
// answer written into the ERP.
namespace molvanta::exchange {

// Verb of an exchange. Its log label and its letter (the operation code a
// call takes, and a staging row's OPERACAO) come from here and nowhere else.
enum class Verb { POST = 0, PUT = 1, GET = 2, DELETE = 3, PATCH = 4 };

const char* verbName(Verb verb);    // "POST", ...
const char* verbLabel(Verb verb);   // "INCLUSÃO", ...
const char* verbLetter(Verb verb);  // "I", ...
// The verb of an operation code: by its first character, case-sensitively
// ("I" POST, "U" PUT, "G" GET, "D" DELETE, anything else PATCH).
Verb verbOfOperation(std::string_view operacao);
// The verb whose log label `label` is; nothing for any other text (log
// rows are read back by the monitor).
std::optional<Verb> verbOfLabel(std::string_view label);

enum class State { Prepared, Sent, Answered, Recorded, Failed, Unknown };

const char* stateName(State state);  // "prepared", ...
std::optional<State> stateOf(std::string_view name);

struct Exchange {
    std::string id;          // newExchangeId(): unique across instances, sorts by time
    std::string service;     // "PROTHEUS", "SMGEO"
    std::string resource;    // the log's resource name ("Produto", "pecuarista_novo")
    Verb verb = Verb::POST;
    std::string key;         // the document key (the log's chave)
    std::string identifier;  // the operation's identifier, as the call gives it
    std::vector<std::string> stagedRows;  // "PROTHEUS.PRODUTO 1001/I": staging rows it clears
    std::string bodyHash;                 // hashOf(body)
    std::string body;                     // the document text sent
    int status = 0;                       // HTTP status; 0 when none came
    std::string answer;                   // the answer text as the log keeps it
    State state = State::Prepared;
    std::string repeats;  // id of an earlier exchange of the same document whose outcome was unknown
    std::chrono::system_clock::time_point sentAt{};
};

// A time-ordered id in the UUIDv7 layout: 48 bits of milliseconds since
// the epoch, then random bits.
std::string newExchangeId();
// Hex SHA-256 of a body.
std::string hashOf(std::string_view body);

// Same document: service, resource, verb, key and body.
bool sameDocument(const Exchange& a, const Exchange& b);

}  // namespace molvanta::exchange
