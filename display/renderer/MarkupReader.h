#pragma once
// The chat markup reader: turns one piece of chat markup (text with escape codes and HTML-like
// tags) into blocks appended to a block list. It keeps what must survive from one piece to the
// next: an escape code cut off at the end (the pending tail), the saved bright state and the
// fade gradient.
//
// Choices where the language leaves room:
// - With SkipColors, codes that switch italic, underline or a link on act, and so do the codes
//   that switch them off (ESC[x2m, ESC[x4m, ESC[xlm, the last restoring the colour saved by the
//   link); a reset clears italic, underline and the link as its level says, but leaves colours,
//   background and bright alone; ESC[x1m and ESC[xcm do nothing.
// - A font code ESC[#^face;size;m always ends at the first ";m" (also with SkipColors, so a face
//   name holding an "m" stays out of the text); its face and size are governed by SkipFonts only.
//   Without a later ";m" it is skipped like a colour code without "m": the escape, "[", "#" and
//   the next two characters.
// - A listed code whose start the scan has passed (it began inside a tag or an escape code) gives
//   no smiley; whatever of it lies ahead is read as ordinary text, so nothing is shown twice.
// - Deleting a stray ";" after "ESC[" counts as a removed character for the mapping of
//   exception-scan positions, as the compound-code rewrites do.
// - A compound code cut right after its ";" (ESC[1; or ESC[31; at the very end) still gets its
//   "ESC[" appended, which then waits as the pending tail: the next piece completes the code
//   instead of showing its rest ("31m", "1m") as text.
#include "CTagParser.h"
#include "ColorGroups.h"
#include "RendererSettings.h"
#include "RichstringColl.h"
#include "SmileySubstitution.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class MarkupReader {
public:
    // Longest text (pending tail included) that is read at all.
    static constexpr std::int32_t kMaxTextLength = 32767;
    // Most steps (a character or run of spaces, an escape code, a closed tag) one piece may take.
    static constexpr std::int32_t kMaxSteps = 16383;

    MarkupReader() { BuildColorTables(); }

    // Reads sText (after the pending tail) and appends its blocks to `blocks`.
    void ParseMarkup(std::string_view sText, const RendererSettings& settings,
                     const ExceptionCodes& exceptions, RichstringColl& blocks);

    // Forgets the pending tail (the saved bright state is kept).
    void ClearPending() { m_pendingTail.clear(); }
    const std::string& PendingTail() const { return m_pendingTail; }
    bool SavedBright() const { return m_savedBright; }
    // Steps taken by the last ParseMarkup.
    std::int32_t LastStepCount() const { return m_lastSteps; }

    // Recolour a group at every close instead of only at the closes that can still show. The
    // colours are the same either way; this is the plain, slower way, kept to check the other.
    void SetEagerGroupCloses(bool bEager) { m_eagerGroupCloses = bEager; }

    // The numbered palettes: digit -> colour value.
    const std::array<std::int32_t, 10>& Level0Palette() const { return m_level0; }
    const std::array<std::int32_t, 8>& AnsiPalette() const { return m_ansi; }
    const std::array<std::int32_t, 8>& AnsiBrightPalette() const { return m_ansiBright; }

    // The tag pre-pass: "<b>", "<red>" and the rest of the fixed tags become escape codes.
    static std::string ReplaceFixedTags(std::string_view sText);
    static void AppendFixedTags(std::string_view sText, std::string& out);

private:
    friend class MarkupScan;
    void BuildColorTables();

    std::string m_pendingTail;
    bool m_savedBright = false;
    bool m_eagerGroupCloses = false;
    std::int32_t m_lastSteps = 0;
    std::array<std::int32_t, 10> m_level0{};
    std::array<std::int32_t, 8> m_ansi{};
    std::array<std::int32_t, 8> m_ansiBright{};
    FadeGradient m_fade;
    // Working storage reused from call to call, so that reading a piece allocates little.
    std::vector<ExceptionMatch> m_matches;
    std::string m_scanStorage;
    std::string m_textBuffer;
    std::vector<std::string> m_colorList;
    std::string m_tagBuffer;
    CTagParser::TagItems m_tagItems;
    ExceptionScratch m_exceptionScratch;
};

} // namespace lumo
