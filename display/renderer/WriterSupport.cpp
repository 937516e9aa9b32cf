#include "WriterSupport.h"

#include "CodePage.h"

#include <charconv>
#include <cmath>

namespace lumo::WriterSupport {

void AppendCustomBlock(std::string& out, std::string& additionalInfo1, const CRichStringBlock& block,
                       const OnCustomTagHandler& onCustomTag)
{
    if (!onCustomTag)
        return;
    std::string text = block.TextData();
    BlockTypeFlags kind = block.BlockType();
    std::string data;
    bool appendToEnd = true;
    onCustomTag(text, kind, data, appendToEnd);
    if (data.empty())
        return;
    if (appendToEnd)
        out.append(data);
    else
        additionalInfo1 = std::move(data);
}

void AppendStyleSwitches(std::string& out, const StyleState& wanted, StyleState& state)
{
    auto toggle = [&out](bool now, bool& last, const char* on, const char* off) {
        if (now != last) {
            out.append(now ? on : off);
            last = now;
        }
    };
    toggle(wanted.bold, state.bold, "<b>", "</b>");
    toggle(wanted.italic, state.italic, "<i>", "</i>");
    toggle(wanted.underline, state.underline, "<u>", "</u>");
}

void AppendStyleSwitches(std::string& out, const CRichStringBlock& block, StyleState& state)
{
    AppendStyleSwitches(out, StyleState{block.Bold(), block.Italic(), block.Underline()}, state);
}

void AppendShortestDecimal(std::string& out, float value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (result.ec == std::errc())
        out.append(buffer, result.ptr);
    else
        out += '0';
}

std::string ShortestDecimal(float value)
{
    std::string out;
    AppendShortestDecimal(out, value);
    return out;
}

void AppendInt(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::int64_t RoundHalfEven(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

bool IsSafeLinkTarget(std::string_view target)
{
    const std::size_t colon = target.find(':');
    if (colon == std::string_view::npos)
        return true;
    const std::string_view scheme = target.substr(0, colon);
    return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https") ||
           EqualsNoCase(scheme, "ftp") || EqualsNoCase(scheme, "mailto");
}

namespace {

// Characters the HTML escaping changes, as a table: the test runs for every character written.
struct HtmlSpecials {
    bool special[256] = {};
    constexpr HtmlSpecials()
    {
        for (const char c : {'&', '<', '>', '"', '\'', ' ', '-'})
            special[static_cast<unsigned char>(c)] = true;
    }
};
constexpr HtmlSpecials kHtmlSpecials;

inline bool IsHtmlSpecial(char c) { return kHtmlSpecials.special[static_cast<unsigned char>(c)]; }

} // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text, bool bSpacesAsNbsp)
{
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!IsHtmlSpecial(c))
            continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case ' ':
            if (bSpacesAsNbsp)
                out += "&nbsp;";
            else
                out += ' ';
            break;
        case '-': out += "&#45;"; break;
        default: out += c; break;
        }
    }
    out.append(text.data() + plain, text.size() - plain);
}

void AppendHtmlAttribute(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c; break;
        }
    }
}

void AppendRtfEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        if (c == '\\' || c == '{' || c == '}')
            out += '\\';
        out += c;
    }
}

} // namespace lumo::WriterSupport
