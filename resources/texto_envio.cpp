/*
 * Turns query rows into JSON request text and NicePlanet answers into endpoint results.
 * linhaParaJson writes each column according to its field type through valorJson. textoConcatenado
 * writes chosen columns as strings, and both quote through textoJson. On the way back,
 * respostaComoObjeto first folds the answer to ASCII with paraAscii, which decodes UTF-8 with
 * proximoCaractere and maps letters through substituto's two tables, then parses it.
 */
#include "resources/texto_envio.h"

#include "common/text.h"

#include <array>
#include <stdexcept>

namespace molvanta::resources {

namespace {

// Base letters of U+00C0..U+00FF and U+0100..U+017F; "?" where the character
// is not an accented Latin letter (ligatures, Eth, Thorn, sharp s, signs).
constexpr std::string_view latin1 = "AAAAAA?CEEEEIIII?NOOOOO?OUUUUY??aaaaaa?ceeeeiiii?nooooo?ouuuuy?y";
constexpr std::string_view latinExtendedA =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiI???JjKk?LlLlLlLlLlNnNnNn???OoOoOo??RrRrRrSsSsSsSsTtTtTtUuUuUuUu"
    "UuUuWwYyYZzZzZz?";
// Each table must hold exactly one entry per code point of its block, or substituto would index
// past its end.
static_assert(latin1.size() == 0x40 && latinExtendedA.size() == 0x80);

char substituto(char32_t c) {
    if (c >= 0xC0 && c <= 0xFF) return latin1[c - 0xC0];
    if (c >= 0x100 && c <= 0x17F) return latinExtendedA[c - 0x100];
    return '?';
}

// The code point at texto[i] and its length in bytes; length 1 and no code
// point for a byte that does not start a well-formed sequence.
std::pair<char32_t, std::size_t> proximoCaractere(std::string_view texto, std::size_t i) {
    const auto c = static_cast<unsigned char>(texto[i]);
    // The lead byte fixes the length: 0xC2..0xDF gives two bytes, 0xE0..0xEF three and 0xF0..0xF4
    // four; 0x80..0xC1 and 0xF5..0xFF start nothing.
    const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > texto.size()) return {0, 1};
    // The lead keeps its low 7 - n bits: for n = 2, 0xFF >> 3 is 0x1F, so lead 0xC3 contributes 3.
    char32_t cp = c & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(texto[i + k]);
        if ((b & 0xC0) != 0x80) return {0, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr std::array<char32_t, 5> menor{0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (below the smallest value for that length), values past U+10FFFF and
    // surrogates, each as a one-byte failure.
    if (cp < menor[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 1};
    return {cp, n};
}

std::string valorJson(const db::Field& campo) {
    switch (campo.type()) {
        case db::FieldType::Text: return textoJson(campo.asString());
        case db::FieldType::Integer:
        case db::FieldType::Float: return campo.isNull() ? "0" : campo.asString();
        case db::FieldType::Decimal: {
            if (campo.isNull()) return "null";
            auto digitos = campo.asString();
            // JSON wants a digit before the separator: ".5" is 0.5.
            const std::size_t sinal = digitos.starts_with('-') ? 1 : 0;
            // For example, "-.5" becomes "-0.5"; an empty or sign-only text is left as it is.
            if (digitos.size() > sinal && digitos[sinal] == '.') digitos.insert(digitos.begin() + static_cast<std::ptrdiff_t>(sinal), '0');
            return digitos;
        }
        default: throw std::runtime_error("Cannot find type for field \"" + campo.name() + "\"");
    }
}

}  // namespace

std::string textoJson(std::string_view valor) {
    // The replace handler turns bytes that are not UTF-8 into U+FFFD instead of throwing.
    return rest::Json(std::string(valor)).dump(-1, ' ', false, rest::Json::error_handler_t::replace);
}

std::string linhaParaJson(const db::Query& query) {
    std::string texto = "{";
    for (std::size_t i = 0; i < query.fieldCount(); ++i) {
        const auto campo = query.field(i);
        if (i > 0) texto += ',';
        texto += textoJson(toLowerAscii(campo.name()));
        texto += ':';
        texto += valorJson(campo);
    }
    return texto + "}";
}

std::string textoConcatenado(const db::Query& query, std::string_view abertura, std::string_view separador,
                             const std::vector<MembroTexto>& membros) {
    std::string texto(abertura);
    for (std::size_t i = 0; i < membros.size(); ++i) {
        if (i > 0) texto += separador;
        texto += textoJson(membros[i].nome);
        texto += ':';
        texto += textoJson(query.fieldByName(membros[i].coluna).asString());
    }
    return texto + "}";
}

std::string paraAscii(std::string_view texto) {
    std::string ascii;
    ascii.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        // Only bytes from 0x80 up go through the decoder.
        if (static_cast<unsigned char>(texto[i]) < 0x80) {
            ascii += texto[i++];
            continue;
        }
        const auto [cp, n] = proximoCaractere(texto, i);
        // A malformed byte comes back as code point 0 with length 1, so it becomes "?" and the
        // next byte is tried as a new start.
        ascii += cp == 0 ? '?' : substituto(cp);
        i += n;
    }
    return ascii;
}

rest::MethodResult respostaComoObjeto(const std::string& jsonRetorno) {
    auto resposta = rest::Json::parse(paraAscii(jsonRetorno), nullptr, false);
    // With exceptions off, a parse error yields a discarded value, which means no result rather
    // than an error.
    if (resposta.is_discarded()) return std::nullopt;
    if (!resposta.is_object())
        throw std::runtime_error(std::string("A resposta do NicePlanet não é um objeto JSON (") + resposta.type_name() +
                                 ")");
    return resposta;
}

}  // namespace molvanta::resources
