/*
 * Writes the block list as an RTF document in two passes. The body is built first; while it is
 * built, each new colour and face gets the next number, kept in a hash table for lookups and a
 * list in order of first use. The font and colour tables are then written into the head from those
 * lists, and the head, body and closing are joined. Colour, font, size, bold, italic and underline
 * are written only where they change, and blocks other than text and links take their whole output
 * from OnCustomRTF.
 */
#include "RTFWriter.h"

#include "CGraphics.h"
#include "CodePage.h"
#include "WriterSupport.h"

#include <vector>

namespace lumo {

namespace {

// Raises the event for a block and returns what the handler left in sData.
std::string RaiseCustomRTF(const OnCustomRTFHandler& handler, const CRichStringBlock& block)
{
    // Without a handler, custom blocks add nothing and links get only their escaped text.
    if (!handler)
        return {};
    std::string text = block.TextData();
    BlockTypeFlags kind = block.BlockType();
    std::string data;
    handler(text, kind, data);
    return data;
}

} // namespace

CAnsiString WriteRTF(const RichstringColl& blocks, const RendererSettings& settings,
                     const HashTable& installedFonts, const OnCustomRTFHandler& onCustomRTF)
{
    using WriterSupport::AppendInt;

    std::string body;
    HashTable colorTable;
    std::vector<std::int32_t> colorList;
    // Colour numbers start at 1 because the colour table written below opens with an empty entry,
    // which takes number 0; font numbers start at 0 to match \deff0.
    std::int32_t nextColor = 1;
    HashTable fontTable;
    std::vector<std::string> fontList;
    std::int32_t nextFont = 0;
    std::int32_t lastColor = -1;
    float lastSize = -1;
    // A placeholder that no real face is expected to equal, so that the first non-blank face is
    // written.
    std::string lastFace = "-------";
    bool lastBold = false;
    bool lastItalic = false;
    bool lastUnderline = false;
    bool changed = false;
    std::string key;

    for (const CRichStringBlock& block : blocks) {
        const BlockTypeFlags type = block.BlockType();
        if (type != btText && type != btLink) {
            body.append(RaiseCustomRTF(onCustomRTF, block));
            continue;
        }
        if (block.Color() != lastColor) {
            lastColor = block.Color();
            key.clear();
            // The colour's decimal value is the key, so a colour that comes back after another one
            // reuses its first number instead of adding a second table entry.
            AppendInt(key, lastColor);
            const Variant* number = colorTable.Find(key);
            std::int64_t colorNumber = 0;
            if (number) {
                colorNumber = number->Integer();
            } else {
                colorNumber = nextColor++;
                colorTable.Add(key, Variant(colorNumber));
                colorList.push_back(lastColor);
            }
            body.append("\\cf");
            AppendInt(body, colorNumber);
            changed = true;
        }
        const std::string& face = block.FontName();
        // A blank or all-space face keeps the previous font, and a change of case only is not
        // treated as a new face.
        if (face.find_first_not_of(' ') != std::string::npos && face != lastFace && !EqualsNoCase(face, lastFace)) {
            lastFace = face;
            const Variant* number = fontTable.Find(face);
            std::int64_t fontNumber = 0;
            if (number) {
                fontNumber = number->Integer();
            } else {
                fontNumber = nextFont++;
                fontTable.Add(face, Variant(fontNumber));
                fontList.push_back(face);
            }
            body.append("\\f");
            AppendInt(body, fontNumber);
            changed = true;
        }
        if (block.FontSize() != lastSize) {
            lastSize = block.FontSize();
            body.append("\\fs");
            // \fs counts half-points: a size of 10.5 gives 21, and 10.25 gives 20.5, which rounds
            // half-even to 20.
            AppendInt(body, WriterSupport::RoundHalfEven(static_cast<double>(lastSize) * 2));
            changed = true;
        }
        if (block.Bold() != lastBold) {
            lastBold = block.Bold();
            body.append(lastBold ? "\\b" : "\\b0");
            changed = true;
        }
        if (block.Italic() != lastItalic) {
            lastItalic = block.Italic();
            body.append(lastItalic ? "\\i" : "\\i0");
            changed = true;
        }
        if (block.Underline() != lastUnderline) {
            lastUnderline = block.Underline();
            body.append(lastUnderline ? "\\ul" : "\\ul0");
            changed = true;
        }
        // One space ends the last control word, so that text such as "5" after \fs20 is not read
        // as part of the number.
        if (changed) {
            body += ' ';
            changed = false;
        }
        WriterSupport::AppendRtfEscaped(body, block.TextData());
        // For a link, the handler's sData comes after the visible text.
        if (type == btLink)
            body.append(RaiseCustomRTF(onCustomRTF, block));
    }

    std::string head = "{\\rtf1\\ansi\\deff0{\\fonttbl";
    // With no face used, the table still gets an f0 entry from DefFontName, so that \deff0 refers
    // to a font.
    if (fontList.empty()) {
        head.append("{\\f0\\fswiss ");
        WriterSupport::AppendRtfEscaped(head, settings.DefFontName);
        head.append(";}");
    } else {
        for (std::size_t k = 0; k < fontList.size(); ++k) {
            head.append("{\\f");
            AppendInt(head, static_cast<std::int64_t>(k));
            head.append("\\fswiss");
            const Variant* installed = installedFonts.Find(fontList[k]);
            // A charset is written only when the installed-font entry is a non-empty array whose
            // first item is a number.
            if (installed && installed->IsArray() && installed->Array().Size() > 0 &&
                installed->Array().At(0).IsNumber()) {
                head.append("\\fcharset");
                AppendInt(head, static_cast<std::int64_t>(installed->Array().At(0).ToNumber()));
            }
            head.append(" ");
            WriterSupport::AppendRtfEscaped(head, fontList[k]);
            head.append(";}");
        }
    }
    // The bare ";" is the empty colour 0 that made numbering start at 1.
    head.append("}\r\n{\\colortbl ;");
    for (const std::int32_t color : colorList) {
        head.append("\\red");
        AppendInt(head, CGraphics::GetRed(color));
        head.append("\\green");
        AppendInt(head, CGraphics::GetGreen(color));
        head.append("\\blue");
        AppendInt(head, CGraphics::GetBlue(color));
        head.append(";");
    }
    head.append("}\r\n\\viewkind4\\uc1\\pard");

    CAnsiString out;
    out.Append(head);
    out.Append(body);
    // With CloseParagraph, the body ends with a paragraph break and a switch back to font 0.
    out.Append(settings.CloseParagraph ? " \\par \\f0}" : "\r\n}");
    colorTable.RemoveAll();
    fontTable.RemoveAll();
    return out;
}

} // namespace lumo
