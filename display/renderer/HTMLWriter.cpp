#include "HTMLWriter.h"

#include "CGraphics.h"
#include "CodePage.h"
#include "WriterSupport.h"

namespace lumo {

namespace {

bool FaceIsSet(const std::string& face) { return face.find_first_not_of(' ') != std::string::npos; }

} // namespace

std::string WriteHTMLText(const RichstringColl& blocks, const RendererSettings& settings,
                      const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1)
{
    // Built in one text with room reserved ahead, then handed to the byte buffer in one go.
    std::string piece;
    piece.reserve(static_cast<std::size_t>(blocks.Count()) * 96 + static_cast<std::size_t>(blocks.CharCount()) * 2 + 16);
    std::string escaped; // the text of a link block, escaped
    std::int32_t lastColor = -1;
    std::string lastFace = "-------";
    float lastSize = -1;
    WriterSupport::StyleState styles;
    const bool spacesAsNbsp = settings.MaxResultLen <= 0;
    char hex[6];

    for (const CRichStringBlock& block : blocks) {
        const BlockTypeFlags type = block.BlockType();
        if (type != btText && type != btLink) {
            WriterSupport::AppendCustomBlock(piece, additionalInfo1, block, onCustomTag);
            continue;
        }

        const bool hasBackground = block.BackColor() != kNoBackColor;
        if (hasBackground) {
            CGraphics::ColorToHex(block.BackColor(), hex);
            piece.append("<span style='background-color:#").append(hex, 6).append("'>");
        }
        if (block.Color() != lastColor) {
            CGraphics::ColorToHex(block.Color(), hex);
            piece.append("<font color=#").append(hex, 6).append(">");
            lastColor = block.Color();
        }
        const std::string& face = block.FontName();
        if (FaceIsSet(face) && face != lastFace && !EqualsNoCase(face, lastFace)) {
            piece.append("<font face=\"");
            WriterSupport::AppendHtmlAttribute(piece, face);
            piece.append("\">");
            lastFace = face;
        }
        if (block.FontSize() != lastSize) {
            piece.append("<font style=\"font-size: ");
            WriterSupport::AppendShortestDecimal(piece, block.FontSize());
            piece.append("pt\">");
            lastSize = block.FontSize();
        }
        WriterSupport::AppendStyleSwitches(piece, block, styles);

        if (type == btLink) {
            escaped.clear();
            WriterSupport::AppendHtmlEscaped(escaped, block.TextData(), spacesAsNbsp);
            std::string data = escaped;
            if (onCustomTag) {
                std::string text = block.TextData();
                BlockTypeFlags kind = btLink;
                bool appendToEnd = true;
                onCustomTag(text, kind, data, appendToEnd);
            }
            if (WriterSupport::IsSafeLinkTarget(data)) {
                piece.append("<a target=_blank href=\"");
                if (data.find(':') == std::string::npos)
                    piece.append("http://");
                piece.append(data).append("\">").append(data).append("</a>");
            } else {
                piece.append(escaped);
            }
        } else {
            WriterSupport::AppendHtmlEscaped(piece, block.TextData(), spacesAsNbsp);
        }
        if (hasBackground)
            piece.append("</span>");
    }
    // The host appends fragment after fragment to one page: bold, italic or underline left open
    // here would run on into every later message. (Every fragment restates its font tags.)
    WriterSupport::AppendStyleSwitches(piece, WriterSupport::StyleState{}, styles);
    if (settings.CloseParagraph)
        piece.append("<br>");
    return piece;
}

CAnsiString WriteHTML(const RichstringColl& blocks, const RendererSettings& settings,
                      const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1)
{
    CAnsiString out;
    out.SetTextData(WriteHTMLText(blocks, settings, onCustomTag, additionalInfo1));
    return out;
}

} // namespace lumo
