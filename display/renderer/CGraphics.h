#pragma once
// Colour values (red in the lowest byte, then green, then blue) and their text forms RRGGBB and
// #RRGGBB.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::CGraphics {

// Six upper-case hex digits, red first. Only the low 24 bits are used, so a system colour or a
// negative value that a host put into a block still gives six digits.
std::string ColorToHex(std::int32_t lColor);
// Writes the six digits to out (no allocation). Inline: the writers call it for most blocks.
inline void ColorToHex(std::int32_t lColor, char out[6])
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    const auto value = static_cast<std::uint32_t>(lColor);
    for (int part = 0; part < 3; ++part) {
        const std::uint32_t byte = (value >> (8 * part)) & 0xFF;
        out[part * 2] = kDigits[byte >> 4];
        out[part * 2 + 1] = kDigits[byte & 0xF];
    }
}

// "#RRGGBB" (any first character, any letter case) to a colour value. A text that is not exactly
// seven characters long gives 0; each pair is read up to its first non-hex character, so "G0"
// reads as 0 and "1G" as 1.
std::int32_t HexToColor(std::string_view sHex);

inline int GetRed(std::int32_t lColor) { return lColor & 0xFF; }
inline int GetGreen(std::int32_t lColor) { return (lColor >> 8) & 0xFF; }
inline int GetBlue(std::int32_t lColor) { return (lColor >> 16) & 0xFF; }

} // namespace lumo::CGraphics
