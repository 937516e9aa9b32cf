#include "HTMLWriter.h"

#include "CGraphics.h"
#include "CodePage.h"
#include "DirectText.h"
#include "WriterSupport.h"

namespace lumo {

namespace {

bool FaceIsSet(const std::string& face) { return face.find_first_not_of(' ') != std::string::npos; }

} // namespace

std::string WriteHTMLText(const RichstringColl& blocks, const RendererSettings& settings,
                      const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1)
{
    // Written straight into the result: room for a whole block is made once, then its tags and
    // text are stored behind a cursor. The first guess is what a message of plain blocks needs
    // (a chat line stays under a kilobyte, which the allocator serves from its fast cache); the
    // text grows when a block needs more.
    std::string html;
    DirectText out(html, static_cast<std::size_t>(blocks.Count()) * 40 + static_cast<std::size_t>(blocks.CharCount()) * 2 + 256);
    // The tags one block may open and close around its text, face and size: span with its
    // colour (39), font colour (20), font face without the face (14), font size without the
    // number (28), the style switches and "</span>".
    constexpr std::size_t kTagRoom = 39 + 20 + 14 + 28 + WriterSupport::kStyleSwitchesRoom + 7;
    std::string escaped; // the text of a link block, escaped
    std::int32_t lastColor = -1;
    std::string lastFace = "-------";
    float lastSize = -1;
    WriterSupport::StyleState styles;
    const bool spacesAsNbsp = settings.MaxResultLen <= 0;

    for (const CRichStringBlock& block : blocks) {
        const BlockTypeFlags type = block.BlockType();
        if (type != btText && type != btLink) {
            out.Append(WriterSupport::CustomBlockText(additionalInfo1, block, onCustomTag));
            continue;
        }

        const std::string& face = block.FontName();
        const std::string& text = block.TextData();
        char* cursor = out.Room(kTagRoom + WriterSupport::kDecimalRoom + WriterSupport::HtmlEscapedRoom(face.size()) +
                                WriterSupport::HtmlEscapedRoom(text.size()));
        const bool hasBackground = block.BackColor() != kNoBackColor;
        if (hasBackground) {
            cursor = Put(cursor, "<span style='background-color:#");
            CGraphics::ColorToHex(block.BackColor(), cursor);
            cursor = Put(cursor + 6, "'>");
        }
        if (block.Color() != lastColor) {
            cursor = Put(cursor, "<font color=#");
            CGraphics::ColorToHex(block.Color(), cursor);
            cursor = Put(cursor + 6, ">");
            lastColor = block.Color();
        }
        if (face != lastFace && FaceIsSet(face) && !EqualsNoCase(face, lastFace)) {
            cursor = Put(cursor, "<font face=\"");
            cursor = WriterSupport::WriteHtmlAttribute(cursor, face);
            cursor = Put(cursor, "\">");
            lastFace = face;
        }
        if (block.FontSize() != lastSize) {
            cursor = Put(cursor, "<font style=\"font-size: ");
            cursor = WriterSupport::WriteShortestDecimal(cursor, block.FontSize());
            cursor = Put(cursor, "pt\">");
            lastSize = block.FontSize();
        }
        cursor = WriterSupport::WriteStyleSwitches(cursor, {block.Bold(), block.Italic(), block.Underline()}, styles);

        if (type == btLink) {
            out.Advance(cursor);
            escaped.clear();
            WriterSupport::AppendHtmlEscaped(escaped, text, spacesAsNbsp);
            std::string data = escaped;
            if (onCustomTag) {
                std::string handlerText = text;
                BlockTypeFlags kind = btLink;
                bool appendToEnd = true;
                onCustomTag(handlerText, kind, data, appendToEnd);
            }
            if (WriterSupport::IsSafeLinkTarget(data)) {
                out.Append("<a target=_blank href=\"");
                if (data.find(':') == std::string::npos)
                    out.Append("http://");
                out.Append(data);
                out.Append("\">");
                out.Append(data);
                out.Append("</a>");
            } else {
                out.Append(escaped);
            }
            if (hasBackground)
                out.Append("</span>");
            continue;
        }
        cursor = WriterSupport::WriteHtmlEscaped(cursor, text, spacesAsNbsp);
        if (hasBackground)
            cursor = Put(cursor, "</span>");
        out.Advance(cursor);
    }
    // The host appends fragment after fragment to one page: bold, italic or underline left open
    // here would run on into every later message. (Every fragment restates its font tags.)
    char* cursor = out.Room(WriterSupport::kStyleSwitchesRoom + 4);
    cursor = WriterSupport::WriteStyleSwitches(cursor, WriterSupport::StyleState{}, styles);
    if (settings.CloseParagraph)
        cursor = Put(cursor, "<br>");
    out.Advance(cursor);
    out.Finish();
    return html;
}

CAnsiString WriteHTML(const RichstringColl& blocks, const RendererSettings& settings,
                      const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1)
{
    CAnsiString out;
    out.SetTextData(WriteHTMLText(blocks, settings, onCustomTag, additionalInfo1));
    return out;
}

} // namespace lumo
