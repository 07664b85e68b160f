/*
 * Turns verbs and states to and from their texts, and makes the two fingerprints an exchange
 * carries: a time-ordered id and the body's SHA-256. Each reverse lookup walks every enumerator
 * and compares with the forward function, so the two directions cannot disagree. The id generator
 * keeps process-wide state under a mutex, so ids made by any thread of the process stay in order.
 */
#include "exchange/exchange.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <mutex>
#include <cstdint>
#include <random>
#include <stdexcept>

namespace molvanta::exchange {

const char* verbName(Verb verb) {
    switch (verb) {
        case Verb::POST: return "POST";
        case Verb::PUT: return "PUT";
        case Verb::GET: return "GET";
        case Verb::DELETE: return "DELETE";
        case Verb::PATCH: return "PATCH";
    }
    // Reached only by a value outside the enumerators; such a value is named as PATCH here, as in
    // the two functions below.
    return "PATCH";
}

const char* verbLabel(Verb verb) {
    switch (verb) {
        case Verb::POST: return "INCLUSÃO";
        case Verb::PUT: return "ALTERAÇÃO";
        case Verb::GET: return "CONSULTA";
        case Verb::DELETE: return "EXCLUSÃO";
        case Verb::PATCH: return "PATCH";
    }
    return "PATCH";
}

const char* verbLetter(Verb verb) {
    switch (verb) {
        case Verb::POST: return "I";
        case Verb::PUT: return "U";
        case Verb::GET: return "G";
        case Verb::DELETE: return "D";
        case Verb::PATCH: return "P";
    }
    return "P";
}

Verb verbOfOperation(std::string_view operacao) {
    // An empty code has no first character to switch on; it falls to PATCH like any unlisted
    // letter.
    if (operacao.empty()) return Verb::PATCH;
    switch (operacao.front()) {
        case 'I': return Verb::POST;
        case 'U': return Verb::PUT;
        case 'G': return Verb::GET;
        case 'D': return Verb::DELETE;
        default: return Verb::PATCH;
    }
}

std::optional<Verb> verbOfLabel(std::string_view label) {
    // Exact, byte-for-byte comparison with each label, so "PATCH" comes back as PATCH while a
    // label in other case or encoding gives nothing.
    for (const auto verb : {Verb::POST, Verb::PUT, Verb::GET, Verb::DELETE, Verb::PATCH})
        if (label == verbLabel(verb)) return verb;
    return std::nullopt;
}

const char* stateName(State state) {
    switch (state) {
        case State::Prepared: return "prepared";
        case State::Sent: return "sent";
        case State::Answered: return "answered";
        case State::Recorded: return "recorded";
        case State::Failed: return "failed";
        case State::Unknown: return "unknown";
    }
    return "failed";
}

std::optional<State> stateOf(std::string_view name) {
    for (const auto state :
         {State::Prepared, State::Sent, State::Answered, State::Recorded, State::Failed, State::Unknown})
        if (name == stateName(state)) return state;
    return std::nullopt;
}

std::string newExchangeId() {
    std::array<unsigned char, 16> bytes{};
    // RAND_bytes returns 1 on success; otherwise std::random_device fills the bytes, whose first
    // eight bytes and the variant bits are overwritten below anyway.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    // Ids of one process sort in the order they were made: within one
    // millisecond the 12 bits after the version count up.
    std::uint32_t sequence = 0;
    {
        static std::mutex mutex;
        static std::uint64_t lastMs = 0;
        static std::uint32_t lastSequence = 0;
        std::lock_guard lock(mutex);
        // A clock that stands still or steps back keeps the last millisecond and counts up
        // instead, so an id never sorts before an earlier one. The 4096th id in one millisecond
        // (sequence past 0xFFF) takes the next millisecond with sequence 0.
        if (ms <= lastMs) {
            ms = lastMs;
            if (++lastSequence > 0xFFF) ++ms, lastSequence = 0;
        } else {
            lastSequence = 0;
        }
        lastMs = ms;
        sequence = lastSequence;
    }
    // Bytes 0 to 5 hold the low 48 bits of the millisecond count, big-endian, so the hex text
    // sorts as the time does.
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
    // High nibble 7 is the version; the low nibble and byte 7 carry the 12-bit sequence. The third
    // id in one millisecond, sequence 2, gives bytes 0x70 and 0x02.
    bytes[6] = static_cast<unsigned char>(0x70 | ((sequence >> 8) & 0x0F));
    bytes[7] = static_cast<unsigned char>(sequence & 0xFF);
    // Top two bits set to 10 as the variant; bytes 8 to 15 otherwise keep their random values.
    bytes[8] = static_cast<unsigned char>(0x80 | (bytes[8] & 0x3F));
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += hex[bytes[i] >> 4];
        id += hex[bytes[i] & 0x0F];
    }
    return id;
}

std::string hashOf(std::string_view body) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failing digest throws rather than returning a partial hash; SHA-256 yields 32 bytes, hence
    // 64 lowercase hex characters.
    if (EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

bool sameDocument(const Exchange& a, const Exchange& b) {
    // The body is compared by its hash, so both sides need bodyHash filled; identifier, status and
    // answer do not count.
    return a.service == b.service && a.resource == b.resource && a.verb == b.verb && a.key == b.key &&
           a.bodyHash == b.bodyHash;
}

}  // namespace molvanta::exchange
