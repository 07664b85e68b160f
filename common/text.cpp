/*
 * Text helpers for case folding and comparison without a locale, trimming, percent-encoding,
 * replacing, cutting to a byte budget, and turning outside bytes into UTF-8. utf8FromOutside walks
 * its input with utf8SequenceAt and keeps each well-formed sequence. It re-encodes every other
 * byte through appendUtf8 as a Windows-1252 or Latin-1 character.
 */
#include "common/text.h"

#include <algorithm>

namespace molvanta {

namespace {

// Only a–z and A–Z change, whatever the locale.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Length of the well-formed UTF-8 sequence at text[i] (no overlong forms,
// no surrogates, nothing above U+10FFFF), or 0.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
    // Bytes are read as unsigned so that comparisons with 0x80 and above work.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const auto lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    // Narrowing the second byte's range is how overlong and out-of-range forms are refused. After
    // 0xE0 it must be at least 0xA0, after 0xED at most 0x9F, after 0xF0 at least 0x90, and after
    // 0xF4 at most 0x8F.
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length check comes first, so no byte past the end is read.
    if (i + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Windows-1252 at 0x80..0x9F; the five bytes it leaves undefined keep their
// C1 code points, as the WHATWG decoder does.
constexpr char16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t code) {
    // Writes at most three bytes, enough for every code point passed here, the largest being
    // U+FFFD.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string toUpperAscii(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), upperAscii);
    return result;
}

std::string toLowerAscii(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), lowerAscii);
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

std::string pathSegment(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        const bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += digits[c >> 4];
            // A blank becomes "%20"; each byte of a UTF-8 character is encoded separately, in
            // upper-case hex.
            encoded += digits[c & 15];
        }
    }
    return encoded;
}

std::string ReplaceStr(const std::string& S, const std::string& Srch, const std::string& Replace) {
    if (Srch.empty()) return S;
    std::string result;
    std::size_t from = 0;
    // Searching resumes after the inserted text: ReplaceStr("aaa", "aa", "b") finds one hit at 0
    // and gives "ba".
    for (std::size_t hit; (hit = S.find(Srch, from)) != std::string::npos; from = hit + Srch.size())
        result.append(S, from, hit - from).append(Replace);
    return result.append(S, from);
}

std::string cutToBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return std::string(text);
    // Three bytes in UTF-8, counted within the budget.
    static constexpr std::string_view ellipsis = "…";
    if (maxBytes < ellipsis.size()) return {};
    // For maxBytes 10, the cut starts at byte 7 and moves back to the first byte of the character
    // there, so the result never exceeds 10 bytes.
    std::size_t end = maxBytes - ellipsis.size();
    // Step back over continuation bytes (10xxxxxx) to a character's start.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + std::string(ellipsis);
}

std::string utf8FromOutside(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == 0) {
            appendUtf8(text, 0xFFFD);
            ++i;
        } else if (const auto length = utf8SequenceAt(bytes, i); length > 0) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            // Only bytes 0x80 and above reach this branch, so the table index lies in 0..31. Bytes
            // 0xA0 and above keep their own value as the code point.
            appendUtf8(text, byte < 0xA0 ? cp1252High[byte - 0x80] : char32_t{byte});
            ++i;
        }
    }
    return text;
}

}  // namespace molvanta
