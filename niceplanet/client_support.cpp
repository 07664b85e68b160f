/*
 * Turns the NicePlanet service's JSON answers into checked values, and guards what goes into ERP
 * columns and the integration log. An answer is parsed with parseAnswer, narrowed by answerObject,
 * answerArray or firstObject, and then read by the member readers. Each rejection raises Falha, or
 * FalhaDoServico when a value from the service cannot fit its column. The other helpers convert
 * numbers and dates between JSON, regional and ISO text; valueText reads the decimal separator
 * from [Regional] on every call.
 */
#include "niceplanet/client_support.h"

#include "common/settings.h"
#include "common/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace molvanta::niceplanet::detail {

std::string jsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

FalhaDoServico::FalhaDoServico(const std::string& valor, const std::string& coluna)
    : Falha("Falha do serviço NicePlanet: o valor \"" + valor + "\" não cabe na coluna " + coluna) {}

void exigirNumero(const std::string& valor, const char* coluna) {
    // Counts the characters after an optional leading minus: "-123" gives 3, while "-" alone and
    // "" give 0, which fails the 1..38 range.
    const std::size_t digitos = valor.size() - (valor.starts_with('-') ? 1 : 0);
    // The digit scan starts past the sign, so "-12" passes and "1-2", "+5" or "1.5" fail.
    const bool inteiro = digitos >= 1 && digitos <= 38 &&
                         valor.find_first_not_of("0123456789", valor.size() - digitos) == std::string::npos;
    // An empty value also fails the integer test (0 digits), so it passes only because of the
    // emptiness check.
    if (!valor.empty() && !inteiro) throw FalhaDoServico(valor, std::string(coluna) + " (NUMBER)");
}

void exigirQueCaiba(const std::string& valor, const char* coluna, std::size_t bytes) {
    // Compares bytes, not characters: a UTF-8 "ç" counts two toward the VARCHAR2 limit.
    if (valor.size() > bytes)
        throw FalhaDoServico(valor, std::string(coluna) + " (VARCHAR2(" + std::to_string(bytes) + "))");
}

void exigirChaveRegistravel(const std::string& chave, const std::string& identificador) {
    constexpr std::size_t limite = 500;
    const std::size_t maior = std::max(chave.size(), identificador.size());
    // The longer of the two strings decides, and the message reports its length in bytes.
    if (maior > limite)
        throw std::invalid_argument("Identificador longo demais para o log de integração (" + std::to_string(maior) +
                                    " bytes, máximo " + std::to_string(limite) +
                                    "): nada foi enviado ao NicePlanet");
}

Json parseAnswer(const std::string& text) {
    try {
        // Without a callback, parse throws parse_error (a Json::exception) on text that is not
        // JSON, so an empty answer fails here too.
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw Falha("Retorno inválido do serviço NicePlanet: " + std::string(e.what()));
    }
}

Json answerObject(const std::string& text) {
    Json value = parseAnswer(text);
    // The whole answer text is appended to the message.
    if (!value.is_object()) throw Falha("Retorno do serviço NicePlanet não é um objeto JSON: " + text);
    return value;
}

Json answerArray(const std::string& text) {
    Json value = parseAnswer(text);
    if (!value.is_array()) throw Falha("Retorno do serviço NicePlanet não é uma lista JSON: " + text);
    return value;
}

Json firstObject(const Json& list) {
    // An empty list and a list whose first element is not an object both raise the same "lista
    // vazia" message; front() is reached only after the emptiness test.
    if (list.empty() || !list.front().is_object()) throw Falha("Retorno do serviço NicePlanet: lista vazia");
    return list.front();
}

std::string stringMember(const Json& object, const char* name) {
    const auto found = object.find(name);
    // A null member counts as absent, so {"id": null} reads as "".
    if (found == object.end() || found->is_null()) return {};
    if (!found->is_string()) throw Falha(std::string("Retorno do serviço NicePlanet: \"") + name + "\" não é texto");
    return found->get<std::string>();
}

bool errorMember(const Json& object) {
    const auto found = object.find("error");
    if (found == object.end()) return false;
    if (!found->is_boolean()) throw Falha("Retorno do serviço NicePlanet: \"error\" não é booleano");
    return found->get<bool>();
}

std::string insertIdMember(const Json& object, const char* coluna) {
    const auto found = object.find("insert_id");
    // When a column is named, a present non-null value that is not an integer raises
    // FalhaDoServico before the generic check. A string is quoted as it is ("A1"), and any other
    // type as its JSON text. Without a column, the same value falls through to the plain Falha
    // below.
    if (coluna != nullptr && found != object.end() && !found->is_null() && !found->is_number_integer())
        throw FalhaDoServico(found->is_string() ? found->get<std::string>() : jsonText(*found),
                             std::string(coluna) + " (NUMBER)");
    // Zero counts as missing, just like an absent member or a null.
    if (found == object.end() || !found->is_number_integer() || found->get<long long>() == 0)
        throw Falha("Retorno do serviço NicePlanet sem \"insert_id\": nenhum identificador foi atribuído");
    // Dumping an integer gives its decimal text, e.g. 4711 → "4711".
    return found->dump();
}

bool pareceAceite(const std::string& answer) {
    // With allow_exceptions=false, parse returns a discarded value on bad text, and that value is
    // not an object, so non-JSON gives false.
    const Json value = Json::parse(answer, nullptr, false);
    if (!value.is_object()) return false;
    const auto error = value.find("error");
    // Only a boolean true counts as a refusal: "error": "yes" or "error": 1 still read as
    // accepted, whereas errorMember throws on them.
    return error == value.end() || !(error->is_boolean() && error->get<bool>());
}

std::string valueText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) {
        char buffer[40];
        // %.15g gives at most 15 significant digits, well within 40 bytes. For example, 21.5
        // prints "21.5" and becomes "21,5" with the default separator; large values print in
        // exponent form ("1e+20") with no dot.
        std::snprintf(buffer, sizeof buffer, "%.15g", value.get<double>());
        std::string text = buffer;
        const std::string separator = readSetting("Regional", "DecimalSeparator", ",");
        // %g output has at most one dot, so replacing the first one replaces them all.
        if (const auto dot = text.find('.'); dot != std::string::npos) text.replace(dot, 1, separator);
        return text;
    }
    return {};
}

double realNumber(const std::string& text) {
    std::string normalized = trimmed(text);
    // Only the first comma becomes a dot: "21,5" → 21.5, while "1,234,5" keeps a comma and fails
    // the end check below.
    if (const auto comma = normalized.find(','); comma != std::string::npos) normalized[comma] = '.';
    char* end = nullptr;
    const double value = normalized.empty() ? 0 : std::strtod(normalized.c_str(), &end);
    // strtod must consume the whole trimmed text. Texts containing x/X/n/N are refused outright,
    // which shuts out hex forms ("0x1A"), "nan" and "inf". An empty text also fails.
    if (normalized.empty() || end == nullptr || *end != '\0' || normalized.find_first_of("xXnN") != std::string::npos)
        throw std::invalid_argument("'" + text + "' is not a valid floating point value");
    return value;
}

namespace {

bool validDate(const db::DateTime& d) {
    // February is listed as 29; the test below lowers it to 28 outside leap years (1900 is not a
    // leap year, 2000 is).
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    return d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= (d.month == 2 && !leap ? 28 : days[d.month - 1]) && d.hour < 24 && d.minute < 60 &&
           d.second < 60;
}

// Date and optional time in the given order ("%d/%d/%d" or "%d-%d-%d").
bool parseDate(const std::string& text, bool dayFirst, char separator, db::DateTime& into) {
    db::DateTime d;
    int a = 0, b = 0, c = 0, consumed = 0;
    // Builds e.g. "%d/%d/%d%n". %n stores how many characters were consumed without adding to
    // sscanf's count of 3, so the rest can be examined.
    const std::string datePattern = std::string("%d") + separator + "%d" + separator + "%d%n";
    if (std::sscanf(text.c_str(), datePattern.c_str(), &a, &b, &c, &consumed) != 3) return false;
    // With dayFirst the three numbers are read as day/month/year, otherwise as year-month-day.
    d.day = dayFirst ? a : c;
    d.month = b;
    d.year = dayFirst ? c : a;
    std::string rest = text.substr(static_cast<std::size_t>(consumed));
    // A 'T' (ISO) or a space introduces the time; after that separator, hours and minutes are
    // required.
    if (!rest.empty() && (rest[0] == 'T' || rest[0] == ' ')) {
        int used = 0;
        if (std::sscanf(rest.c_str() + 1, "%d:%d%n", &d.hour, &d.minute, &used) != 2) return false;
        // The +1 skips the separator that the scan stepped over through rest.c_str() + 1.
        rest = rest.substr(static_cast<std::size_t>(used) + 1);
        if (!rest.empty() && rest[0] == ':') {
            if (std::sscanf(rest.c_str(), ":%d%n", &d.second, &used) != 1) return false;
            rest = rest.substr(static_cast<std::size_t>(used));
        }
        if (!rest.empty() && rest[0] == '.') {  // fractions of a second are dropped
            // The search starts at 1 so that it skips the dot itself.
            const auto end = rest.find_first_not_of("0123456789", 1);
            rest = end == std::string::npos ? std::string() : rest.substr(end);
        }
    }
    // Any leftover other than whitespace, such as a "Z" or "+03:00" zone, rejects the text; into
    // is left untouched on every failure.
    if (!trimmed(rest).empty() || !validDate(d)) return false;
    into = d;
    return true;
}

}  // namespace

bool parseRegionalDate(const std::string& text, db::DateTime& into) { return parseDate(trimmed(text), true, '/', into); }

bool valueToDate(const Json& value, db::DateTime& into) {
    if (!value.is_string()) return false;
    const std::string text = trimmed(value.get<std::string>());
    // ISO is tried first, then the regional form; the separators keep one form from being read as
    // the other.
    return parseDate(text, false, '-', into) || parseDate(text, true, '/', into);
}

}  // namespace molvanta::niceplanet::detail
