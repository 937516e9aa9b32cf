/*
 * Converts colour values to and from their hex text forms: the string overload pre-fills six '0's
 * for the inline writer to overwrite, and HexToColor reads three pairs after the first character.
 */
#include "CGraphics.h"

#include "TextSupport.h"

namespace lumo::CGraphics {

namespace {

// A two-character hex number read up to its first invalid character.
int ReadPair(char first, char second)
{
    const int high = HexDigitValue(static_cast<unsigned char>(first));
    if (high < 0)
        return 0;
    const int low = HexDigitValue(static_cast<unsigned char>(second));
    return low < 0 ? high : high * 16 + low;
}

} // namespace

std::string ColorToHex(std::int32_t lColor)
{
    std::string result(6, '0');
    ColorToHex(lColor, result.data());
    return result;
}

std::int32_t HexToColor(std::string_view sHex)
{
    if (sHex.size() != 7)
        return 0;
    const int red = ReadPair(sHex[1], sHex[2]);
    const int green = ReadPair(sHex[3], sHex[4]);
    const int blue = ReadPair(sHex[5], sHex[6]);
    // Red lands in the lowest byte, so "#FF8000" gives 255 + 128 * 256 = 33023.
    return red + green * 256 + blue * 65536;
}

} // namespace lumo::CGraphics
