/*
 * Small text helpers that share no state: a UTF-8 check, Base64 in both directions, trimming,
 * lowercasing and splitting a header block into lines. They take views and return strings of their
 * own, so results do not depend on the input staying alive. The UTF-8 check and the Base64 decoder
 * report bad input by returning false.
 */
#include "Text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace quorix::sim {

// The lead byte tells how many continuation bytes follow and supplies the top bits of the code
// point. Empty text is valid.
bool isValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t codePoint;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra. For E2 82 alone that is index 2 in a text
        // of size 2, so it is refused before the loop reads past the end.
        if (i + extra >= text.size())
            return false; // cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        // The table is indexed by the number of continuation bytes. C0 80 decodes to 0, below the
        // 0x80 that two bytes must reach, and fails.
        if (codePoint < minimum[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string base64Encode(std::string_view bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three bytes, four characters each: 4 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    // One or two bytes remain, padded to four characters: "M" gives "TQ==", "Ma" gives "TWE=".
    if (i < bytes.size()) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// *bytes is written only on success. Whitespace is refused, while padding may be absent, so "TQ"
// and "TQ==" both give "M".
bool base64Decode(std::string_view text, std::string* bytes)
{
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        int value;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        else if (c == '+')
            value = 62;
        else if (c == '/')
            value = 63;
        else if (c == '=') {
            ++padding;
            continue;
        } else
            return false;
        if (padding > 0)
            return false; // data after padding
        buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // After "TW" twelve bits are held; the upper eight give 'M' and four wait for the next
        // character. Bits already used simply shift out of the top of buffer.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    if (padding > 2)
        return false;
    *bytes = std::move(out);
    return true;
}

std::string toLower(std::string_view text)
{
    std::string out(text);
    // std::tolower is undefined for negative values, so the character is taken as unsigned.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank or empty text has no first character to keep.
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Lines keep their order, the case of their names and any repeats, which a map of headers would
// lose.
std::vector<HeaderLine> parseHeaderLines(std::string_view head, bool skipFirst)
{
    std::vector<HeaderLine> lines;
    std::size_t pos = 0;
    bool first = true;
    while (pos < head.size()) {
        auto end = head.find('\n', pos);
        if (end == std::string_view::npos)
            end = head.size();
        std::string_view line = head.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Moved on before any continue, so each pass makes progress.
        pos = end + 1;
        if (first && skipFirst) {
            first = false;
            continue;
        }
        first = false;
        // A blank line ends the head; whatever follows is not parsed.
        if (line.empty())
            break;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            // A line without a colon is kept whole as the name, with an empty value.
            lines.push_back({std::string(line), {}});
            continue;
        }
        // Split at the first colon only, so "Host: a:80" keeps "a:80" as its value. The name is
        // not trimmed.
        lines.push_back({std::string(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return lines;
}

} // namespace quorix::sim
