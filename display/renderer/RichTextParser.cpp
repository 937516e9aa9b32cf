/*
 * Implements the control on top of its block list: markup set through SetAnsiText is parsed by the
 * reader into that list, and each output call hands the list and settings to one writer. Every
 * writer entry point returns an empty result when the list is empty and otherwise fills the
 * installed-font table once before writing. ExceptionList has to be set before SetAnsiText for its
 * codes to be substituted in that markup.
 */
#include "RichTextParser.h"

#include "ColorGroups.h"
#include "HTMLWriter.h"
#include "MarkupWriter.h"
#include "RTFWriter.h"

namespace lumo {

RichTextParser::RichTextParser() : m_fontSource(EnumerateFontconfigFaces)
{
    // Face lookups in the installed-font table ignore case.
    m_installedFonts.SetIgnoreCase(true);
}

RichTextParser::~RichTextParser() { m_installedFonts.RemoveAll(); }

void RichTextParser::Clear()
{
    m_blocks.Clear();
    m_reader.ClearPending();
}

void RichTextParser::ExceptionList(const Variant& vData)
{
    m_exceptionValue = vData;
    // Both forms are kept: the raw value for ExceptionListValue and the indexed codes for the
    // reader. A value that is not a 2 x k array gives an empty entry list, so no substitution
    // happens.
    m_exceptions = ExceptionCodes(ExceptionEntriesOf(vData));
}

void RichTextParser::EnsureInstalledFonts()
{
    if (m_fontsFilled)
        return;
    m_fontsFilled = true;
    if (m_installedFonts.Count() == 0)
        FillInstalledFonts(m_installedFonts, m_fontSource);
}

HashTable& RichTextParser::InstalledFonts()
{
    EnsureInstalledFonts();
    return m_installedFonts;
}

void RichTextParser::SetFontSource(FontSource source)
{
    m_fontSource = std::move(source);
    // Emptying the table and clearing the flag makes the next EnsureInstalledFonts ask the new
    // source.
    m_installedFonts.RemoveAll();
    m_fontsFilled = false;
}

CAnsiString RichTextParser::WriteHTMLBuffer()
{
    if (m_blocks.Count() == 0)
        return {};
    // Only the RTF writer is given the table, yet the HTML and markup paths fill it too, so the
    // first writer of any kind triggers the fill.
    EnsureInstalledFonts();
    return WriteHTML(m_blocks, m_settings, OnCustomTag, m_additionalInfo1);
}

CAnsiString RichTextParser::WriteRTFBuffer()
{
    if (m_blocks.Count() == 0)
        return {};
    EnsureInstalledFonts();
    return WriteRTF(m_blocks, m_settings, m_installedFonts, OnCustomRTF);
}

CAnsiString RichTextParser::WriteMarkupBuffer()
{
    if (m_blocks.Count() == 0)
        return {};
    EnsureInstalledFonts();
    return WriteMarkup(m_blocks, m_settings, OnCustomTag, m_additionalInfo1);
}

std::string RichTextParser::HTMLText()
{
    if (m_blocks.Count() == 0)
        return {};
    EnsureInstalledFonts();
    return WriteHTMLText(m_blocks, m_settings, OnCustomTag, m_additionalInfo1);
}

// No empty check is needed here, because WriteRTFBuffer already returns an empty buffer when there
// are no blocks.
std::string RichTextParser::RTFText() { return WriteRTFBuffer().TextData(); }

Bytes RichTextParser::HTMLTextAsBytes() { return WriteHTMLBuffer().ByteArray(); }

std::string RichTextParser::AnsiText()
{
    if (m_blocks.Count() == 0)
        return {};
    EnsureInstalledFonts();
    return WriteMarkupText(m_blocks, m_settings, OnCustomTag, m_additionalInfo1);
}

void RichTextParser::SetAnsiText(std::string_view sValue)
{
    if (sValue.empty())
        return;
    // The reader appends, so earlier blocks stay in the list while AdditionalInfo1 starts over for
    // each message.
    m_additionalInfo1.clear();
    m_reader.ParseMarkup(sValue, m_settings, m_exceptions, m_blocks);
}

std::string RichTextParser::PlainText() const
{
    CAnsiString buffer;
    // Link and special blocks add nothing, even though links count towards CharCount.
    for (const CRichStringBlock& block : m_blocks)
        if (block.BlockType() == btText)
            buffer.Append(block.TextData());
    return buffer.TextData();
}

Variant RichTextParser::GetColorArray(std::string_view sColors) const
{
    std::vector<std::string> colours = lumo::GetColorArray(sColors);
    // No colours gives an empty Variant rather than an empty array.
    if (colours.empty())
        return Variant();
    std::vector<Variant> elements;
    elements.reserve(colours.size());
    for (std::string& colour : colours)
        elements.emplace_back(std::move(colour));
    return Variant(VariantArray(std::move(elements)));
}

} // namespace lumo
