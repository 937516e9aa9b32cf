/*
 * Lists the fonts fontconfig knows, keeps the TrueType and CFF faces whose family name survives
 * conversion by Utf8ToAnsi, and tags each face with a Windows character set chosen from what its
 * charset covers. FillInstalledFonts takes that list from a replaceable FontSource and hands each
 * face to EnumFontsCallback. Because the callback keeps only the first entry for a name, the
 * character set of the first style listed for a family is the one stored.
 */
#include "FontEnumeration.h"

#include "CodePage.h"

#include <fontconfig/fontconfig.h>

#include <initializer_list>
#include <memory>

namespace lumo {

namespace {

// An empty list passes at once, so the call returns true.
bool CoversAll(FcCharSet* charset, std::initializer_list<FcChar32> characters)
{
    for (const FcChar32 c : characters)
        if (!FcCharSetHasChar(charset, c))
            return false;
    return true;
}

// Both ends are inclusive: 'A'..'Z' checks all 26 code points, and any missing one fails the test.
bool CoversRange(FcCharSet* charset, FcChar32 first, FcChar32 last)
{
    for (FcChar32 c = first; c <= last; ++c)
        if (!FcCharSetHasChar(charset, c))
            return false;
    return true;
}

std::int32_t WindowsCharSet(FcPattern* pattern)
{
    FcBool symbol = FcFalse;
    // The symbol flag counts only when the pattern has the property and it is true.
    const bool markedSymbol = FcPatternGetBool(pattern, FC_SYMBOL, 0, &symbol) == FcResultMatch && symbol;
    FcCharSet* charset = nullptr;
    // Without a charset no coverage can be tested, so the symbol flag alone picks 2 or 1.
    if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) != FcResultMatch || !charset)
        return markedSymbol ? 2 : 1;
    const bool latin = CoversRange(charset, 'A', 'Z') && CoversRange(charset, 'a', 'z') &&
                       CoversRange(charset, '0', '9');
    // The non-Latin condition keeps a text face that also maps the private-use range from being
    // taken as a symbol font.
    if (markedSymbol || (!latin && CoversAll(charset, {0xF020, 0xF041, 0xF061, 0xF0FF})))
        return 2;
    if (latin && CoversAll(charset, {0xE9, 0xFC, 0xDF, 0xE7, 0xF1, 0xE5}))
        return 0;
    struct Script {
        std::int32_t charSet;
        std::initializer_list<FcChar32> letters;
    };
    // The first entry whose letters are all covered wins, so a face covering both Cyrillic and
    // Greek gets 204.
    static const Script kScripts[] = {
        {204, {0x0410, 0x0430, 0x044F}}, {161, {0x0391, 0x03B1, 0x03C9}},
        {162, {0x011F, 0x015F, 0x0131}}, {238, {0x010D, 0x0151, 0x0142}},
        {177, {0x05D0, 0x05EA}},         {178, {0x0627, 0x0628}},
        {222, {0x0E01, 0x0E2E}},         {163, {0x01A1, 0x01B0}},
        {128, {0x3042, 0x30A2}},         {129, {0xAC00, 0xD7A3}},
        {134, {0x4E00, 0x4E2D}},
    };
    for (const Script& script : kScripts)
        if (CoversAll(charset, script.letters))
            return script.charSet;
    return 1;
}

} // namespace

std::vector<InstalledFace> EnumerateFontconfigFaces()
{
    std::vector<InstalledFace> faces;
    // A failed init gives an empty list, as a failed allocation or listing below does, so callers
    // cannot tell failure from having no fonts.
    if (!FcInit())
        return faces;
    // The empty pattern matches every font, and the object set limits each result to the four
    // properties read below.
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, FC_CHARSET, FC_SYMBOL, nullptr), FcObjectSetDestroy);
    if (!pattern || !objects)
        return faces;
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(
        FcFontList(nullptr, pattern.get(), objects.get()), FcFontSetDestroy);
    if (!set)
        return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* format = nullptr;
        if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch || !format)
            continue;
        const std::string_view formatName(reinterpret_cast<const char*>(format));
        // "CFF" is OpenType with PostScript outlines; "TrueType" covers TrueType and OpenType
        // with TrueType outlines. Type 1, bitmap and other formats are left out.
        if (formatName != "TrueType" && formatName != "CFF")
            continue;
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch || !family)
            continue;
        std::string name = Utf8ToAnsi(reinterpret_cast<const char*>(family));
        // A family whose converted name is empty is skipped, so every stored face has a name.
        if (name.empty())
            continue;
        faces.push_back(InstalledFace{std::move(name), WindowsCharSet(font)});
    }
    return faces;
}

bool EnumFontsCallback(HashTable& installedFonts, const InstalledFace& face)
{
    // Duplicate names are ignored, so the first face listed under a name keeps its character set.
    if (!face.Name.empty() && !installedFonts.Exists(face.Name))
        installedFonts.Add(face.Name, Variant(VariantArray({Variant(std::int64_t{face.CharSet})})));
    return true;
}

void FillInstalledFonts(HashTable& installedFonts, const FontSource& source)
{
    // An empty FontSource leaves the table as it was.
    if (!source)
        return;
    // The loop stops once the callback returns false.
    for (const InstalledFace& face : source())
        if (!EnumFontsCallback(installedFonts, face))
            break;
}

} // namespace lumo
