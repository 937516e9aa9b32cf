#pragma once
// The installed-font list: TrueType and OpenType faces with a Windows character set each, read
// from fontconfig. The source can be replaced (tests, hosts with their own font list).
//
// Character set of a face, from what it covers (first rule that fits):
//   2 (symbol)      fontconfig marks the face as a symbol font, or it covers the symbol-font
//                   private-use range U+F020..U+F0FF but not the Latin letters;
//   0 (Western)     it covers A-Z, a-z, 0-9 and the Western European letters é, ü, ß, ç, ñ, å;
//   204 Cyrillic, 161 Greek, 162 Turkish (ğ, ş, ı), 238 Central European (č, ő, ł),
//   177 Hebrew, 178 Arabic, 222 Thai, 163 Vietnamese (ơ, ư), 128 Japanese (kana),
//   129 Korean (Hangul), 134 Chinese (the common ideographs) - the first whose letters it covers;
//   1 (default)     anything else.
#include "HashTable.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumo {

struct InstalledFace {
    std::string Name; // Windows-1252
    std::int32_t CharSet = 0;
};

using FontSource = std::function<std::vector<InstalledFace>()>;

// Every TrueType/OpenType face that fontconfig knows, in its order (a family may appear more than
// once, for each style).
std::vector<InstalledFace> EnumerateFontconfigFaces();

// Adds a face to the table (face -> one-element array holding the character set) unless the name
// is already there. Always asks for more: returns true.
bool EnumFontsCallback(HashTable& installedFonts, const InstalledFace& face);

// Fills the table from the source.
void FillInstalledFonts(HashTable& installedFonts, const FontSource& source);

} // namespace lumo
