#include "MarkupWriter.h"

#include "CGraphics.h"
#include "CodePage.h"
#include "WriterSupport.h"

namespace lumo {

namespace {

// A face from a font code may hold characters that no font tag can carry: "<" or ">" would turn
// the tag into text when read back, a quote would end the name, and a control character (the
// escape among them) would be read as a code. No installed face has such a name; it is left out.
bool FitsFontTag(std::string_view face)
{
    for (unsigned char c : face)
        if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '"')
            return false;
    return true;
}

} // namespace

std::string WriteMarkupText(const RichstringColl& blocks, const RendererSettings& settings,
                        const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1)
{
    // Built in one text with room reserved ahead, then handed to the byte buffer in one go.
    std::string piece;
    piece.reserve(static_cast<std::size_t>(blocks.Count()) * 48 + static_cast<std::size_t>(blocks.CharCount()) + 16);
    std::int32_t lastColor = -1;
    std::string lastFace = "-------";
    float lastSize = -1;
    WriterSupport::StyleState styles;
    char hex[6];

    for (const CRichStringBlock& block : blocks) {
        const BlockTypeFlags type = block.BlockType();
        if (type != btText && type != btLink) {
            WriterSupport::AppendCustomBlock(piece, additionalInfo1, block, onCustomTag);
            continue;
        }
        if (block.Color() != lastColor) {
            CGraphics::ColorToHex(block.Color(), hex);
            piece.append("\x1b[#").append(hex, 6).append("m");
            lastColor = block.Color();
        }
        const std::string& face = block.FontName();
        if (face.find_first_not_of(' ') != std::string::npos && FitsFontTag(face) && face != lastFace &&
            !EqualsNoCase(face, lastFace)) {
            piece.append("<font face=\"").append(face).append("\">");
            lastFace = face;
        }
        if (block.FontSize() != lastSize) {
            piece.append("<font size=");
            WriterSupport::AppendShortestDecimal(piece, block.FontSize());
            piece.append(">");
            lastSize = block.FontSize();
        }
        WriterSupport::AppendStyleSwitches(piece, block, styles);
        if (type == btLink) {
            std::string data = block.TextData();
            if (onCustomTag) {
                std::string text = block.TextData();
                BlockTypeFlags kind = btLink;
                bool appendToEnd = true;
                onCustomTag(text, kind, data, appendToEnd);
            }
            piece.append("\x1b[lm").append(data).append("\x1b[xlm");
        } else {
            piece.append(block.TextData());
        }
    }
    if (settings.CloseParagraph)
        piece.append("\r\n");
    return piece;
}

CAnsiString WriteMarkup(const RichstringColl& blocks, const RendererSettings& settings,
                        const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1)
{
    CAnsiString out;
    out.SetTextData(WriteMarkupText(blocks, settings, onCustomTag, additionalInfo1));
    return out;
}

} // namespace lumo
