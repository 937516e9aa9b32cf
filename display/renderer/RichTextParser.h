#pragma once
// RichTextParser: the chat text renderer. The host assigns chat markup to AnsiText one message at
// a time; the control reads it into its block list, and the host then asks for the accumulated
// list as HTML (HTMLText, HTMLTextAsBytes), RTF (RTFText), chat markup (AnsiText) or plain text
// (PlainText). Settings steer the reader and the writers; OnCustomTag and OnCustomRTF let the host
// supply the output for smileys, sounds, optional items and links.
//
// Text is Windows-1252 bytes throughout. Single-threaded: call it from one thread.
//
// Notes on behaviour:
// - The installed-font table is filled once per control, the first time a writer runs (also
//   when the font source finds nothing, so that an empty source is not asked again and again).
// - MaxResultLen of 0 or less means no length budget.
// - See MarkupReader.h, HTMLWriter.h, MarkupWriter.h and ColorGroups.h for the choices made
//   where the markup language leaves room.
#include "FontEnumeration.h"
#include "HashTable.h"
#include "MarkupReader.h"
#include "RendererSettings.h"
#include "RichTextEvents.h"
#include "RichstringColl.h"
#include "SmileySubstitution.h"

#include "ByteArray.h"
#include "CAnsiString.h"
#include "Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class RichTextParser {
public:
    RichTextParser();
    ~RichTextParser();
    RichTextParser(const RichTextParser&) = delete;
    RichTextParser& operator=(const RichTextParser&) = delete;

    // Empties the block list and the pending tail; SavedBright and AdditionalInfo1 are kept.
    void Clear();

    std::int16_t MaxFontSize() const { return m_settings.MaxFontSize; }
    void SetMaxFontSize(std::int16_t iValue) { m_settings.MaxFontSize = iValue; }
    std::int16_t MaxResultLen() const { return m_settings.MaxResultLen; }
    void SetMaxResultLen(std::int16_t iValue) { m_settings.MaxResultLen = iValue; }
    std::int16_t HangingIndent() const { return m_settings.HangingIndent; }
    void SetHangingIndent(std::int16_t iValue) { m_settings.HangingIndent = iValue; }
    std::int16_t AnsiLevel() const { return m_settings.AnsiLevel; }
    void SetAnsiLevel(std::int16_t iValue) { m_settings.AnsiLevel = iValue; }
    bool CloseParagraph() const { return m_settings.CloseParagraph; }
    void SetCloseParagraph(bool bValue) { m_settings.CloseParagraph = bValue; }
    bool Emoticons() const { return m_settings.Emoticons; }
    void SetEmoticons(bool bValue) { m_settings.Emoticons = bValue; }
    bool SkipFonts() const { return m_settings.SkipFonts; }
    void SetSkipFonts(bool bValue) { m_settings.SkipFonts = bValue; }
    bool SkipColors() const { return m_settings.SkipColors; }
    void SetSkipColors(bool bValue) { m_settings.SkipColors = bValue; }

    // Stores a copy of vData as the substitution list: a 2 x k array, element (0, i) a code and
    // (1, i) its replacement. Any other value means no list.
    void ExceptionList(const Variant& vData);
    const Variant& ExceptionListValue() const { return m_exceptionValue; }

    const std::string& DefFontName() const { return m_settings.DefFontName; }
    void SetDefFontName(std::string sValue) { m_settings.DefFontName = std::move(sValue); }
    const std::string& SoundTag() const { return m_settings.SoundTag; }
    void SetSoundTag(std::string sValue) { m_settings.SoundTag = std::move(sValue); }
    const std::string& AdditionalInfo1() const { return m_additionalInfo1; }
    void SetAdditionalInfo1(std::string sValue) { m_additionalInfo1 = std::move(sValue); }
    float DefFontSize() const { return m_settings.DefFontSize; }
    void SetDefFontSize(float fValue) { m_settings.DefFontSize = fValue; }

    // The block list as HTML; empty, without raising events, when there are no blocks.
    std::string HTMLText();
    void SetHTMLText(std::string_view) {}
    // The block list as an RTF document; empty when there are no blocks.
    std::string RTFText();
    void SetRTFText(std::string_view) {}
    // The HTML as bytes; an empty array when there are no blocks.
    Bytes HTMLTextAsBytes();

    // Read: the block list as chat markup. Set: a non-empty value empties AdditionalInfo1 and is
    // read into the block list (appending); an empty value does nothing.
    std::string AnsiText();
    void SetAnsiText(std::string_view sValue);

    // The text of the text blocks, in order, with nothing between.
    std::string PlainText() const;
    std::int32_t Count() const { return m_blocks.Count(); }
    // The colour list parser: a Variant holding a 0-based array of "#RRGGBB" texts, or empty.
    Variant GetColorArray(std::string_view sColors) const;

    // Events (see RichTextEvents.h).
    OnCustomRTFHandler OnCustomRTF;
    OnCustomTagHandler OnCustomTag;

    // --- our own additions ---

    // The block list itself, for hosts that walk or build it.
    RichstringColl& Blocks() { return m_blocks; }
    const RichstringColl& Blocks() const { return m_blocks; }
    // Installed face -> one-element array with its character set (filled on first use).
    HashTable& InstalledFonts();
    // Replaces the source of installed fonts (default: fontconfig). Takes effect at the next fill;
    // a filled table is emptied so that the new source is asked.
    void SetFontSource(FontSource source);
    // Reader state, for hosts and tests.
    const std::string& PendingTail() const { return m_reader.PendingTail(); }
    bool SavedBright() const { return m_reader.SavedBright(); }
    std::int32_t LastParseSteps() const { return m_reader.LastStepCount(); }
    MarkupReader& Reader() { return m_reader; }
    // The writers' output without a copy into a text.
    CAnsiString WriteHTMLBuffer();
    CAnsiString WriteRTFBuffer();
    CAnsiString WriteMarkupBuffer();

private:
    void EnsureInstalledFonts();

    RendererSettings m_settings;
    RichstringColl m_blocks;
    HashTable m_installedFonts;
    bool m_fontsFilled = false;
    FontSource m_fontSource;
    MarkupReader m_reader;
    Variant m_exceptionValue;
    ExceptionCodes m_exceptions;
    std::string m_additionalInfo1;
};

} // namespace lumo
