#include "rest/json_writer.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace molvanta::rest {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`; nullopt for an invalid, overlong or
// surrogate sequence (the caller then skips one byte).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    int length = 0;
    char32_t codePoint = 0;
    // Each lead range keeps 5, 4 or 3 payload bits; continuation bytes, 0xC0, 0xC1 and 0xF5 and
    // above start no sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text fails without reading past it.
    if (pos + length > text.size()) return std::nullopt;
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    static constexpr std::array<char32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
    // Example: E0 80 80 decodes to 0, below the smallest three-byte value 0x800, so it is rejected
    // as overlong.
    if (codePoint < smallest[length] || codePoint > 0x10FFFF) return std::nullopt;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return std::nullopt;
    // pos moves only on success, so after a failure the caller still stands on the lead byte.
    pos += length;
    return codePoint;
}

void appendUnit(std::string& out, char32_t unit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(unit >> shift) & 0x0F]);
}

void appendEscaped(std::string& out, char32_t codePoint) {
    if (codePoint > 0xFFFF) {
        // Example: U+1F600 has offset 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 =
        // DE00.
        const char32_t offset = codePoint - 0x10000;
        appendUnit(out, 0xD800 + (offset >> 10));
        appendUnit(out, 0xDC00 + (offset & 0x3FF));
    } else {
        appendUnit(out, codePoint);
    }
}

std::optional<const char*> shortEscape(char c) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '/': return "\\/";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\f': return "\\f";
        case '\r': return "\\r";
        // Never markup, even in an answer a browser shows as a page.
        case '<': return "\\u003c";
        case '>': return "\\u003e";
        case '&': return "\\u0026";
        default: return std::nullopt;
    }
}

void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const auto byte = static_cast<unsigned char>(c);
        // Escapes are tried first, so the quote, backslash, slash and markup signs never reach the
        // raw-copy branch.
        if (const auto escape = shortEscape(c)) {
            out += *escape;
            ++pos;
        } else if (byte >= 0x20 && byte <= 0x7F) {
            out.push_back(c);
            ++pos;
        } else if (byte < 0x20) {
            appendUnit(out, byte);
            ++pos;
        } else if (const auto codePoint = decodeUtf8(text, pos)) {
            appendEscaped(out, *codePoint);
        } else {
            // An undecodable byte, such as a lone 0xFF, emits U+FFFD and skips only that byte, so
            // the bytes after it are decoded afresh.
            appendUnit(out, replacementCharacter);
            ++pos;
        }
    }
    out.push_back('"');
}

template <class Number>
void appendNumber(std::string& out, Number number) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    // to_chars writes the shortest text that reads back to the same double; 32 bytes is room for
    // any of the three number types.
    out.append(buffer.data(), result.ptr);
}

void appendValue(std::string& out, const Json& value);

void appendObject(std::string& out, const Json& value) {
    out.push_back('{');
    bool first = true;
    // Members are written in the object's own iteration order.
    for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        appendString(out, key);
        out.push_back(':');
        appendValue(out, member);
    }
    out.push_back('}');
}

void appendArray(std::string& out, const Json& value) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        appendValue(out, element);
    }
    out.push_back(']');
}

void appendValue(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: appendObject(out, value); break;
        case Json::value_t::array: appendArray(out, value); break;
        case Json::value_t::string: appendString(out, value.get_ref<const std::string&>()); break;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: appendNumber(out, value.get<std::int64_t>()); break;
        case Json::value_t::number_unsigned: appendNumber(out, value.get<std::uint64_t>()); break;
        case Json::value_t::number_float: {
            // JSON has no NaN or infinity; the object model writes them as null too.
            const double number = value.get<double>();
            if (std::isfinite(number)) appendNumber(out, number); else out += "null";
            break;
        }
        case Json::value_t::binary: throw std::invalid_argument("Binary values cannot be written as JSON text");
        case Json::value_t::null:
        // A discarded value, as left by a failed parse, is written as null.
        case Json::value_t::discarded: out += "null"; break;
    }
}

}  // namespace

std::string writeJson(const Json& value) {
    std::string out;
    appendValue(out, value);
    return out;
}

std::string quoteJson(std::string_view text) {
    std::string out;
    appendString(out, text);
    return out;
}

}  // namespace molvanta::rest
