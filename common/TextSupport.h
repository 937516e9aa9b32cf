#pragma once
// Small text routines shared by the modules.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The pieces of `text` between every `separator`; n separators give n + 1 pieces (empty ones
// included). The pieces point into `text`.
inline std::vector<std::string_view> SplitText(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            return pieces;
        start = at + 1;
    }
}

// The text without the blanks (spaces and tabs) at both ends.
constexpr std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The text without the spaces at both ends (tabs stay: the formats that trim this way trim spaces
// only).
constexpr std::string_view TrimSpaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The text before its first NUL; the whole text when it has none (as a C string reads it).
constexpr std::string_view BeforeNul(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

// The text with every byte for which keep(byte) is false written as %XX (upper-case hex digits).
template <typename Keep> std::string PercentEncode(std::string_view text, Keep keep)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (keep(byte)) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// The value of a hexadecimal digit (either case), or -1.
constexpr int HexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value of a decimal text (blanks around it and a sign allowed, at most 18 digits), if it is one.
std::optional<std::int64_t> DecimalValue(std::string_view text);

// RFC 4648 Base64 of the text's bytes, padded with "=", no line breaks.
std::string Base64Encode(std::string_view text);

// True when the text holds a byte below 0x20 or 0x7F: such a text must not go into a header line.
bool HasControlByte(std::string_view text);

} // namespace lumo
