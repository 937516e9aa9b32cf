#include "MarkupReader.h"

#include "CGraphics.h"
#include "CStringSupport.h"
#include "CTagParser.h"
#include "CodePage.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumo {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::int32_t kLinkColor = 0xFF0000; // #0000FF

std::int32_t Rgb(int red, int green, int blue) { return red + green * 256 + blue * 65536; }

// The text being scanned, as a gap buffer. Rewrites (compound codes, stray ";") happen at or just
// after the scan position, and the gap follows the scan forward, so rewriting costs no more than
// the few characters it touches instead of moving the rest of the text each time.
class ScanText {
public:
    // Room kept in front of the text, where the first rewrites go.
    static constexpr std::int32_t kInitialGap = 64;

    // Takes over `storage`, which holds kInitialGap bytes of room and then the text; its capacity
    // goes back to `storage` afterwards, for the next text.
    explicit ScanText(std::string& storage) : m_storage(storage)
    {
        m_buffer.swap(storage);
        m_length = static_cast<std::int32_t>(m_buffer.size()) - kInitialGap;
        m_gapStart = 0;
        m_gapEnd = kInitialGap;
    }
    ~ScanText() { m_storage.swap(m_buffer); }
    ScanText(const ScanText&) = delete;
    ScanText& operator=(const ScanText&) = delete;

    std::int32_t Length() const { return m_length; }

    // Character at a 1-based position; 0 outside the text.
    char At(std::int32_t pos) const
    {
        if (pos < 1 || pos > m_length)
            return '\0';
        const std::int32_t index = pos - 1;
        return m_buffer[static_cast<std::size_t>(index < m_gapStart ? index : index + Gap())];
    }

    // Puts text in front of the character at pos (pos = Length() + 1 appends).
    void Insert(std::int32_t pos, std::string_view text)
    {
        const auto count = static_cast<std::int32_t>(text.size());
        MoveGap(pos - 1);
        if (Gap() < count) {
            const std::int32_t extra = std::max<std::int32_t>(count, m_length / 2 + kInitialGap);
            m_buffer.insert(static_cast<std::size_t>(m_gapEnd), static_cast<std::size_t>(extra), '\0');
            m_gapEnd += extra;
        }
        std::memcpy(m_buffer.data() + m_gapStart, text.data(), text.size());
        m_gapStart += count;
        m_length += count;
        // The inserted text holds neither "m" nor ";": what lay after a remembered position
        // still does, only further on.
        if (m_noEndFrom != 0 && pos <= m_noEndFrom)
            m_noEndFrom += count;
        if (m_noFontEndFrom != 0 && pos <= m_noFontEndFrom)
            m_noFontEndFrom += count;
    }

    void Delete(std::int32_t pos, std::int32_t count)
    {
        if (pos < 1 || pos > m_length || count <= 0)
            return;
        count = std::min(count, m_length - pos + 1);
        MoveGap(pos - 1);
        m_gapEnd += count;
        m_length -= count;
        // Closing the gap can pair a ";" before it with an "m" after it.
        if (m_noFontEndFrom != 0 && pos - 1 >= m_noFontEndFrom)
            m_noFontEndFrom = 0;
    }

    // First position at or after `from` holding c, or 0.
    std::int32_t Find(char c, std::int32_t from) const
    {
        if (from < 1)
            from = 1;
        std::int32_t index = from - 1;
        if (index < m_gapStart) {
            const void* hit = std::memchr(m_buffer.data() + index, c, static_cast<std::size_t>(m_gapStart - index));
            if (hit)
                return static_cast<std::int32_t>(static_cast<const char*>(hit) - m_buffer.data()) + 1;
            index = m_gapStart;
        }
        if (index >= m_length)
            return 0;
        const char* base = m_buffer.data() + Gap();
        const void* hit = std::memchr(base + index, c, static_cast<std::size_t>(m_length - index));
        return hit ? static_cast<std::int32_t>(static_cast<const char*>(hit) - base) + 1 : 0;
    }

    // First position at or after `from` where `first` is followed by `second`, or 0.
    std::int32_t FindPair(char first, char second, std::int32_t from) const
    {
        for (std::int32_t at = Find(first, from); at != 0; at = Find(first, at + 1))
            if (At(at + 1) == second)
                return at;
        return 0;
    }

    // The end of a colour code ("m") and of a font code (";m") at or after `from`, or 0. A failed
    // search is remembered, so that a run of codes that never end does not search the rest of
    // the text again for each of them.
    std::int32_t FindCodeEnd(std::int32_t from)
    {
        if (m_noEndFrom != 0 && from >= m_noEndFrom)
            return 0;
        const std::int32_t at = Find('m', from);
        if (at == 0)
            m_noEndFrom = std::max(from, 1);
        return at;
    }
    std::int32_t FindFontCodeEnd(std::int32_t from)
    {
        if (m_noFontEndFrom != 0 && from >= m_noFontEndFrom)
            return 0;
        const std::int32_t at = FindPair(';', 'm', from);
        if (at == 0)
            m_noFontEndFrom = std::max(from, 1);
        return at;
    }

    // Pointer to the character at pos and how many characters follow it without a break (up to
    // the gap or the end); count 0 outside the text.
    const char* Span(std::int32_t pos, std::int32_t& count) const
    {
        if (pos < 1 || pos > m_length) {
            count = 0;
            return nullptr;
        }
        const std::int32_t index = pos - 1;
        if (index < m_gapStart) {
            count = m_gapStart - index;
            return m_buffer.data() + index;
        }
        count = m_length - index;
        return m_buffer.data() + index + Gap();
    }

    // Appends the characters first..last (cut to the text) to out.
    void AppendRange(std::string& out, std::int32_t first, std::int32_t last) const
    {
        first = std::max(first, 1);
        last = std::min(last, m_length);
        if (last < first)
            return;
        const std::int32_t from = first - 1;
        const std::int32_t to = last; // exclusive, 0-based
        if (from < m_gapStart)
            out.append(m_buffer.data() + from, static_cast<std::size_t>(std::min(to, m_gapStart) - from));
        if (to > m_gapStart) {
            const std::int32_t start = std::max(from, m_gapStart);
            out.append(m_buffer.data() + start + Gap(), static_cast<std::size_t>(to - start));
        }
    }

    std::string Range(std::int32_t first, std::int32_t last) const
    {
        std::string out;
        AppendRange(out, first, last);
        return out;
    }

private:
    std::int32_t Gap() const { return m_gapEnd - m_gapStart; }

    void MoveGap(std::int32_t index)
    {
        if (index < m_gapStart) {
            const std::int32_t count = m_gapStart - index;
            std::memmove(m_buffer.data() + m_gapEnd - count, m_buffer.data() + index, static_cast<std::size_t>(count));
            m_gapStart -= count;
            m_gapEnd -= count;
        } else if (index > m_gapStart) {
            const std::int32_t count = index - m_gapStart;
            std::memmove(m_buffer.data() + m_gapStart, m_buffer.data() + m_gapEnd, static_cast<std::size_t>(count));
            m_gapStart += count;
            m_gapEnd += count;
        }
    }

    std::string m_buffer;
    std::string& m_storage;
    std::int32_t m_gapStart = 0;
    std::int32_t m_gapEnd = 0;
    std::int32_t m_length = 0;
    std::int32_t m_noEndFrom = 0;     // no "m" at or after this position (0: not known)
    std::int32_t m_noFontEndFrom = 0; // no ";m" at or after this position (0: not known)
};

struct FixedTag {
    std::string_view name;
    std::string_view code;
};

// In the order in which they are replaced. No replacement can make or break another tag, since
// the codes hold neither "<" nor ">", so one pass from left to right gives the same result.
constexpr FixedTag kFixedTags[] = {
    {"b", "\x1b[1m"},           {"/b", "\x1b[x1m"},         {"i", "\x1b[2m"},
    {"/i", "\x1b[x2m"},         {"u", "\x1b[4m"},           {"/u", "\x1b[x4m"},
    {"black", "\x1b[#000000m"}, {"blue", "\x1b[#0000FFm"},  {"green", "\x1b[#008000m"},
    {"aqua", "\x1b[#00FFFFm"},  {"red", "\x1b[#FF0000m"},   {"pink", "\x1b[#FF0080m"},
    {"purple", "\x1b[#FF00FFm"}, {"yellow", "\x1b[#FFCC66m"}, {"gray", "\x1b[#C0C0C0m"},
    {"grey", "\x1b[#C0C0C0m"},  {"lblack", "\x1b[#808080m"}, {"cyan", "\x1b[#0000FFm"},
    {"lgreen", "\x1b[#00FF00m"}, {"laqua", "\x1b[#00FFFFm"}, {"orange", "\x1b[#FF8000m"},
    {"lpink", "\x1b[#FF00FFm"}, {"lyellow", "\x1b[#FFFF00m"}, {"white", "\x1b[#E0E0E0m"},
};
constexpr std::size_t kLongestFixedTag = 7;

// A tag name of up to seven characters as one number: its characters from the lowest byte up and
// its length in the top byte, so that comparing names is comparing numbers.
constexpr std::uint64_t TagKey(std::uint64_t characters, std::size_t length)
{
    return characters | std::uint64_t{length} << 56;
}
constexpr std::uint64_t TagKey(std::string_view name)
{
    std::uint64_t characters = 0;
    for (std::size_t k = 0; k < name.size(); ++k)
        characters |= std::uint64_t{static_cast<unsigned char>(name[k])} << (8 * k);
    return TagKey(characters, name.size());
}

// The fixed tags grouped by the first character of their name: a tag name is compared only with
// the few that start like it (at most five), not with all of them.
struct FixedTagIndex {
    std::uint8_t first[256] = {}; // first character -> index into `order` of its group
    std::uint8_t count[256] = {}; // ... and the size of that group
    std::uint8_t order[std::size(kFixedTags)] = {};
    std::uint64_t keys[std::size(kFixedTags)] = {};
    // Each code in a 16-byte slot, so that it is stored with one copy of fixed size.
    static constexpr std::size_t kSlot = 16;
    char codes[std::size(kFixedTags)][kSlot] = {};
    constexpr FixedTagIndex()
    {
        std::size_t at = 0;
        for (int c = 0; c < 256; ++c) {
            first[c] = static_cast<std::uint8_t>(at);
            for (std::size_t i = 0; i < std::size(kFixedTags); ++i)
                if (static_cast<unsigned char>(kFixedTags[i].name[0]) == c)
                    order[at++] = static_cast<std::uint8_t>(i);
            count[c] = static_cast<std::uint8_t>(at - first[c]);
        }
        for (std::size_t i = 0; i < std::size(kFixedTags); ++i) {
            keys[i] = TagKey(kFixedTags[i].name);
            for (std::size_t k = 0; k < kFixedTags[i].code.size(); ++k)
                codes[i][k] = kFixedTags[i].code[k];
        }
    }
    // The index in kFixedTags of the fixed tag whose (lower-case) name has this key and first
    // character, or -1.
    constexpr int Find(std::uint64_t key, char firstCharacter) const
    {
        const auto c = static_cast<unsigned char>(firstCharacter);
        for (std::size_t k = first[c]; k < std::size_t{first[c]} + count[c]; ++k)
            if (keys[order[k]] == key)
                return order[k];
        return -1;
    }
    // How many characters the pre-pass may write for each one it reads: a tag of n characters
    // (name and brackets) becomes a code of at most this many times n.
    constexpr std::size_t MostGrowth() const
    {
        std::size_t most = 1;
        for (const FixedTag& tag : kFixedTags)
            most = std::max(most, (tag.code.size() + tag.name.size() + 1) / (tag.name.size() + 2));
        return most;
    }
};
constexpr FixedTagIndex kFixedTagIndex;

// Characters that end a run of plain text in the scan.
struct RunBreaks {
    bool breaks[256] = {};
    constexpr RunBreaks()
    {
        for (const char c : {' ', '<', '>', kEsc})
            breaks[static_cast<unsigned char>(c)] = true;
    }
};
constexpr RunBreaks kRunBreaks;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Eight characters in one number (the first in the lowest byte), handled together.
constexpr std::uint64_t EachByte(char c) { return 0x0101010101010101ull * static_cast<unsigned char>(c); }
// The high bit of the lowest byte that is zero (and possibly of bytes above it; never below).
constexpr std::uint64_t ZeroBytes(std::uint64_t word)
{
    return (word - EachByte(1)) & ~word & EachByte('\x80');
}
// AsciiLower of each of the eight characters.
constexpr std::uint64_t AsciiLower8(std::uint64_t word)
{
    const std::uint64_t low7 = word & EachByte('\x7f');
    const std::uint64_t atLeastA = low7 + EachByte(static_cast<char>(0x80 - 'A'));
    const std::uint64_t aboveZ = low7 + EachByte(static_cast<char>(0x80 - 'Z' - 1));
    const std::uint64_t upper = atLeastA & ~aboveZ & ~word & EachByte('\x80');
    return word | upper >> 2;
}
static_assert(AsciiLower8(0x5A41405B7A61C141ull) == 0x7A61405B7A61C161ull);

// The numeric value of a whole text (surrounding spaces allowed), as a number parser reads it.
bool ParseNumber(std::string_view text, double& value)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 64)
        return false;
    // Whole numbers of a few digits (font sizes nearly always are) are read directly; they are
    // exact in a double, so this is the value strtod gives.
    if (text.size() <= 9 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        std::int32_t whole = 0;
        for (const char c : text)
            whole = whole * 10 + (c - '0');
        value = whole;
        return true;
    }
    char buffer[65];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    char* end = nullptr;
    const double parsed = std::strtod(buffer, &end);
    if (end != buffer + text.size() || !std::isfinite(parsed))
        return false;
    // strtod also takes hex floats, infinities and NaN; a plain decimal number is wanted.
    for (char c : text)
        if (!(c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E' || (c >= '0' && c <= '9')))
            return false;
    value = parsed;
    return true;
}

} // namespace

std::string MarkupReader::ReplaceFixedTags(std::string_view sText)
{
    std::string out;
    AppendFixedTags(sText, out);
    return out;
}

void MarkupReader::AppendFixedTags(std::string_view sText, std::string& out)
{
    // Written through a cursor into room for the longest result.
    const std::size_t start = out.size();
    out.resize(start + sText.size() * kFixedTagIndex.MostGrowth() + FixedTagIndex::kSlot);
    char* cursor = out.data() + start;
    const char* from = sText.data();
    const char* const end = from + sText.size();
    auto copy = [&cursor](const char* first, const char* last) {
        if (first != last) {
            std::memcpy(cursor, first, static_cast<std::size_t>(last - first));
            cursor += last - first;
        }
    };
    while (const char* lt = static_cast<const char*>(std::memchr(from, '<', static_cast<std::size_t>(end - from)))) {
        copy(from, lt);
        const char* const limit = std::min(end, lt + kLongestFixedTag + 2);
        const char* gt = lt + 1;
        std::uint64_t characters = 0;
        if (std::endian::native == std::endian::little && limit - gt == 8) {
            // The eight characters after "<" at once: where the first ">" or "<" is, and the
            // name before it in lower case.
            std::uint64_t word = 0;
            std::memcpy(&word, gt, 8);
            const std::uint64_t stops = ZeroBytes(word ^ EachByte('>')) | ZeroBytes(word ^ EachByte('<'));
            const int length = stops == 0 ? 8 : __builtin_ctzll(stops) / 8;
            gt += length;
            if (length < 8)
                characters = AsciiLower8(word) & ((std::uint64_t{1} << (8 * length)) - 1);
        } else {
            for (; gt < limit && *gt != '>' && *gt != '<'; ++gt)
                characters |= std::uint64_t{static_cast<unsigned char>(AsciiLower(*gt))} << (8 * (gt - lt - 1));
        }
        int tag = -1;
        if (gt < limit && gt > lt + 1 && *gt == '>')
            tag = kFixedTagIndex.Find(TagKey(characters, static_cast<std::size_t>(gt - lt - 1)), AsciiLower(lt[1]));
        if (tag < 0) {
            *cursor++ = '<';
            from = lt + 1;
        } else {
            std::memcpy(cursor, kFixedTagIndex.codes[tag], FixedTagIndex::kSlot);
            cursor += kFixedTags[tag].code.size();
            from = gt + 1;
        }
    }
    copy(from, end);
    out.resize(static_cast<std::size_t>(cursor - out.data()));
}

void MarkupReader::BuildColorTables()
{
    m_level0 = {Rgb(0, 0, 0),       Rgb(0, 0, 0xFF),    Rgb(0, 0xFF, 0xFF), Rgb(0x80, 0x80, 0x80),
                Rgb(0, 0x80, 0),    Rgb(0xFF, 0, 0x80), Rgb(0x80, 0, 0x80), Rgb(0xFF, 0x80, 0),
                Rgb(0xFF, 0, 0),    Rgb(0xE6, 0xA4, 0x62)};
    m_ansi = {Rgb(0, 0, 0),          Rgb(0xFF, 0, 0),    Rgb(0, 0x80, 0),    Rgb(0xFF, 0xCC, 0x66),
              Rgb(0, 0, 0xFF),       Rgb(0xCC, 0, 0x99), Rgb(0, 0xBB, 0xBB), Rgb(0xDD, 0xDD, 0xDD)};
    m_ansiBright = {Rgb(0, 0, 0),    Rgb(0xFF, 0, 0),    Rgb(0, 0xAA, 0),    Rgb(0xFF, 0xCC, 0x66),
                    Rgb(0, 0, 0xFF), Rgb(0xCC, 0, 0x99), Rgb(0, 0xBB, 0xBB), Rgb(0xDD, 0xDD, 0xDD)};
}

// One run of the main scan over one piece of markup.
class MarkupScan {
public:
    // The text is in reader.m_scanStorage, behind ScanText::kInitialGap bytes of room.
    MarkupScan(MarkupReader& reader, const RendererSettings& settings, RichstringColl& blocks)
        : m_reader(reader), m_settings(settings), m_blocks(blocks),
          m_text(reader.m_scanStorage), m_colorList(reader.m_colorList), m_buffer(reader.m_textBuffer)
    {
        m_face = settings.DefFontName;
        m_size = settings.DefFontSize;
        m_bright = (settings.AnsiLevel == 1 || settings.AnsiLevel == 2) ? reader.m_savedBright : false;
        m_buffer.clear();
        m_colorList.clear();
    }

    void Run(bool substitute);
    std::int32_t Steps() const { return m_steps; }

private:
    void Emit()
    {
        if (m_buffer.empty())
            return;
        m_blocks.Add(m_buffer, m_color, m_face, m_size, m_background, m_bright, m_italic,
                     m_underline, m_inGroup, m_link ? btLink : btText);
        m_buffer.clear();
    }
    void AddSpecial(std::string_view text, std::int32_t background, bool inGroup, BlockTypeFlags type)
    {
        m_blocks.Add(text, 0, std::string_view(), 0.0f, background, false, false, false, inGroup, type);
    }

    // Each returns the next scan position; 0 ends the call at once.
    std::int32_t Ordinary(std::int32_t pos, std::int32_t runLast = INT32_MAX);
    std::int32_t Escape(std::int32_t pos);
    std::int32_t CloseTag(std::int32_t pos);
    void Reset();
    void PaletteColor(char digit);
    void FontCode(std::int32_t first, std::int32_t last);
    void FontTag(const std::string& tag);

    MarkupReader& m_reader;
    const RendererSettings& m_settings;
    RichstringColl& m_blocks;
    ScanText m_text;

    std::int32_t m_color = 0;
    std::int32_t m_background = kNoBackColor;
    std::string m_face;
    float m_size = 0;
    bool m_bright = false;
    bool m_italic = false;
    bool m_underline = false;
    bool m_link = false;
    bool m_savedLinkUnderline = false;
    std::int32_t m_savedLinkColor = 0;
    bool m_inGroup = false;
    std::int32_t m_groupStart = 0;
    std::vector<std::string>& m_colorList; // the reader's, so that its storage is reused too
    std::string& m_buffer; // the reader's, so that its capacity serves the next piece too
    bool m_tagOpen = false;
    std::int32_t m_tagStart = 0;
    std::int32_t m_shift = 0;
    std::int32_t m_steps = 0;

    // Group closes are applied lazily. A close recolours the group from its start to the list's
    // end, a later close of the same group covers all of that again, so only the last close of
    // each kind can still show: the last one of either kind decides the text blocks, the last
    // alternating one the other blocks. Applying just those when the group start moves (or the
    // call ends) gives the same colours without recolouring the whole group at every close.
    struct GroupClose {
        bool valid = false;
        bool alternating = false;
        std::int32_t count = 0;
        std::int32_t currentColor = 0;
    };
    GroupClose m_lastClose;
    GroupClose m_lastAlternating;
    void CloseGroup(bool alternating);
    void ApplyGroupCloses();
};

void MarkupScan::CloseGroup(bool alternating)
{
    // Closes that change nothing are not recorded, so they cannot hide an earlier one.
    if (alternating ? m_colorList.size() < 2 : m_colorList.empty())
        return;
    if (m_reader.m_eagerGroupCloses) {
        if (alternating)
            AlternateColorGroup(m_blocks, m_groupStart, m_colorList, m_color, m_settings.SkipColors);
        else
            FadeColorGroup(m_blocks, m_groupStart, m_colorList, m_color, m_settings.SkipColors,
                           m_settings.MaxResultLen, m_reader.m_fade);
        return;
    }
    const GroupClose close{true, alternating, m_blocks.Count(), m_color};
    m_lastClose = close;
    if (alternating)
        m_lastAlternating = close;
}

void MarkupScan::ApplyGroupCloses()
{
    if (!m_lastClose.valid)
        return;
    const bool skipColors = m_settings.SkipColors;
    if (!m_lastClose.alternating && m_lastAlternating.valid)
        AlternateColorGroup(m_blocks, m_groupStart, m_colorList, m_lastAlternating.currentColor,
                            skipColors, m_lastAlternating.count, true);
    if (m_lastClose.alternating)
        AlternateColorGroup(m_blocks, m_groupStart, m_colorList, m_lastClose.currentColor,
                            skipColors, m_lastClose.count);
    else
        FadeColorGroup(m_blocks, m_groupStart, m_colorList, m_lastClose.currentColor, skipColors,
                       m_settings.MaxResultLen, m_reader.m_fade, m_lastClose.count);
    m_lastClose = GroupClose{};
    m_lastAlternating = GroupClose{};
}

void MarkupScan::Run(bool substitute)
{
    const std::vector<ExceptionMatch>& matches = m_reader.m_matches;
    std::size_t nextMatch = 0;
    std::int32_t consumed = 0;
    bool active = substitute && !matches.empty();

    std::int32_t pos = 1;
    while (pos <= m_text.Length() && m_steps < MarkupReader::kMaxSteps) {
        if (active && !m_tagOpen && consumed < 20 &&
            matches[nextMatch].Position <= pos + m_shift) {
            Emit();
            const ExceptionMatch& match = matches[nextMatch++];
            ++consumed;
            if (match.Position - m_shift >= pos) {
                AddSpecial(*match.Replacement, m_background, m_inGroup, btSmiley);
                pos += match.Length;
            }
            if (nextMatch == matches.size() || consumed >= 20)
                active = false;
            continue;
        }
        const char c = m_text.At(pos);
        if (c == '<') {
            Emit();
            m_tagStart = pos;
            m_tagOpen = true;
            pos = Ordinary(pos);
        } else if (c == kEsc) {
            pos = Escape(pos);
        } else if (c == '>' && m_tagOpen) {
            pos = CloseTag(pos);
        } else {
            // A run of text must stop where a substitution becomes due.
            const std::int32_t runLast = (active && !m_tagOpen && consumed < 20)
                                             ? matches[nextMatch].Position - m_shift - 1
                                             : INT32_MAX;
            pos = Ordinary(pos, runLast);
        }
        if (pos == 0) {
            ApplyGroupCloses();
            return;
        }
    }
    Emit();
    ApplyGroupCloses();
}

std::int32_t MarkupScan::Ordinary(std::int32_t pos, std::int32_t runLast)
{
    ++m_steps;
    std::int32_t count = 0;
    const char* run = m_text.Span(pos, count); // pos is in the text: count is at least 1
    const char c = run[0];
    const bool charBlocks = m_inGroup && !m_tagOpen && !m_link;
    // A run of spaces is one step. Outside a group a single space is one step as well and is
    // simply appended, so it joins the run of text below; only two or more go this way.
    if (c == ' ' && (charBlocks || (count > 1 ? run[1] : m_text.At(pos + 1)) == ' ')) {
        const std::int32_t length = m_text.Length();
        while (pos <= length && m_text.At(pos) == ' ') {
            m_buffer.push_back(' ');
            ++pos;
        }
        return pos;
    }
    if (charBlocks) {
        m_buffer.push_back(c);
        Emit();
        return pos + 1;
    }
    // Outside a group each character is simply appended, so a run of characters that no rule
    // treats specially is taken at once (each still counts as a step), up to runLast. Single
    // spaces belong to the run; it stops before two spaces, which are one step together.
    std::int32_t last = std::min(runLast, pos + (MarkupReader::kMaxSteps - m_steps));
    std::int32_t taken = 1;
    const std::int32_t limit = std::min(count, last - pos + 1);
#ifdef __SSE2__
    // Sixteen characters at a time while seventeen are there to read (a space breaks the run
    // only before another space): the first "<", ">", ESC or double space ends the run.
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i esc = _mm_set1_epi8(kEsc);
    const __m128i space = _mm_set1_epi8(' ');
    while (taken + 17 <= limit) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + taken));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + taken + 1));
        const __m128i breaks = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, lt), _mm_cmpeq_epi8(chunk, gt)),
            _mm_or_si128(_mm_cmpeq_epi8(chunk, esc),
                         _mm_and_si128(_mm_cmpeq_epi8(chunk, space), _mm_cmpeq_epi8(next, space))));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(breaks));
        if (mask != 0) {
            taken += __builtin_ctz(mask);
            m_buffer.append(run, static_cast<std::size_t>(taken));
            m_steps += taken - 1;
            return pos + taken;
        }
        taken += 16;
    }
#endif
    while (taken < limit) {
        const char next = run[taken];
        if (kRunBreaks.breaks[static_cast<unsigned char>(next)] &&
            (next != ' ' || taken + 1 >= count || run[taken + 1] == ' '))
            break;
        ++taken;
    }
    m_buffer.append(run, static_cast<std::size_t>(taken));
    m_steps += taken - 1;
    return pos + taken;
}

void MarkupScan::Reset()
{
    const std::int16_t level = m_settings.AnsiLevel;
    if (m_settings.SkipColors) {
        if (level == 0 || level == 1)
            m_italic = m_underline = false;
        m_link = false;
        return;
    }
    m_background = kNoBackColor;
    if (level == 0) {
        m_color = m_reader.m_level0[0];
        m_bright = m_italic = m_underline = false;
    } else if (level == 1) {
        m_color = m_reader.m_ansi[7];
        m_reader.m_savedBright = m_bright;
        m_bright = m_italic = m_underline = false;
    } else if (level == 2) {
        m_color = m_reader.m_ansi[0];
    }
    m_link = false;
}

void MarkupScan::PaletteColor(char digit)
{
    const std::int16_t level = m_settings.AnsiLevel;
    if (level == 0) {
        if (digit >= '0' && digit <= '9')
            m_color = m_reader.m_level0[static_cast<std::size_t>(digit - '0')];
    } else if (level == 2) {
        if (digit >= '0' && digit <= '7')
            m_color = m_reader.m_ansi[static_cast<std::size_t>(digit - '0')];
    } else {
        m_reader.m_savedBright = m_bright;
        if (digit >= '0' && digit <= '7') {
            const auto index = static_cast<std::size_t>(digit - '0');
            m_color = m_bright ? m_reader.m_ansiBright[index] : m_reader.m_ansi[index];
        }
    }
}

// The fields between "^" (first - 1) and ";m" (last + 1) of a font code.
void MarkupScan::FontCode(std::int32_t first, std::int32_t last)
{
    const std::string inner = m_text.Range(first, last);
    const std::size_t semicolon = inner.find(';');
    const std::string_view face = std::string_view(inner).substr(0, semicolon);
    if (!face.empty())
        m_face = std::string(face);
    if (semicolon == std::string::npos)
        return;
    std::string_view sizeField = std::string_view(inner).substr(semicolon + 1);
    sizeField = sizeField.substr(0, sizeField.find(';'));
    double value = 0;
    if (ParseNumber(sizeField, value)) {
        const double rounded = std::nearbyint(value);
        if (rounded >= 6 && rounded <= m_settings.MaxFontSize)
            m_size = static_cast<float>(rounded);
    }
}

std::int32_t MarkupScan::Escape(std::int32_t p)
{
    Emit();
    ++m_steps;
    const std::int32_t length = m_text.Length();
    // The code's characters after the ESC, read once (0 past the end); the text is rewritten
    // only after the last of them is looked at.
    char at[5] = {};
    std::int32_t count = 0;
    const char* span = m_text.Span(p, count);
    if (count >= 5)
        std::memcpy(at, span, 5);
    else
        for (std::int32_t k = 0; k < 5; ++k)
            at[k] = m_text.At(p + k);
    if (at[1] == kEsc)
        return p + 1;
    const char code = at[2];
    if (p >= length - 1 ||
        (p + 2 == length && (code == '0' || code == '1' || code == '3'))) {
        m_reader.m_pendingTail = m_text.Range(p, length);
        return 0;
    }

    const bool skipColors = m_settings.SkipColors;
    std::int32_t next = p + 4;
    // ESC[0;... and ESC[1;...: the rest becomes a code of its own, read from the same place.
    auto splitLeading = [&] {
        m_text.Insert(p + 4, "\x1b[");
        m_text.Delete(p, 4);
        m_shift += 2;
        next = p;
    };
    // ESC[3n;... and ESC[4n;...: a new code starts after the ";".
    auto splitTrailing = [&] {
        m_text.Insert(p + 5, "\x1b[");
        m_shift -= 2;
        next = p + 5;
    };

    switch (code) {
    case '#':
        if (at[3] == '^') {
            const std::int32_t end = m_text.FindFontCodeEnd(p + 3);
            if (end == 0) {
                next = p + 5;
            } else {
                if (!m_settings.SkipFonts)
                    FontCode(p + 4, end - 1);
                next = end + 2;
            }
        } else {
            const std::int32_t end = m_text.FindCodeEnd(p + 3);
            if (end == 0) {
                next = p + 5;
            } else {
                if (!skipColors)
                    m_color = end - (p + 2) == 7 ? CGraphics::HexToColor(m_text.Range(p + 2, end - 1)) : 0;
                next = end + 1;
            }
        }
        break;
    case 'm':
        next = p + 3;
        Reset();
        break;
    case '0':
        Reset();
        if (at[3] == ';')
            splitLeading();
        break;
    case '1':
        if (!skipColors)
            m_bright = true;
        if (at[3] == ';')
            splitLeading();
        break;
    case '2':
        m_italic = true;
        break;
    case '3':
        if (!skipColors)
            PaletteColor(at[3]);
        next = p + 5;
        if (at[4] == ';')
            splitTrailing();
        break;
    case '4': {
        const char digit = at[3];
        if (digit >= '0' && digit <= '7') {
            if (!skipColors)
                m_background = m_reader.m_ansi[static_cast<std::size_t>(digit - '0')];
            next = p + 5;
            if (at[4] == ';')
                splitTrailing();
        } else {
            m_underline = true;
        }
        break;
    }
    case ';':
        m_text.Delete(p + 2, 1);
        m_shift += 1;
        next = p;
        break;
    case 'l':
        m_savedLinkUnderline = m_underline;
        m_savedLinkColor = m_color;
        m_underline = true;
        m_color = kLinkColor;
        m_link = true;
        break;
    case 'x': {
        next = p + 5;
        const char what = at[3];
        if (what == '2') {
            m_italic = false;
        } else if (what == '4') {
            const char after = at[4];
            if (!(after >= '0' && after <= '7'))
                m_underline = false;
        } else if (what == 'l') {
            m_underline = m_savedLinkUnderline;
            m_color = m_savedLinkColor;
            m_link = false;
        } else if (!skipColors && what == '1') {
            m_bright = false;
        } else if (!skipColors && what == 'c') {
            const std::int16_t level = m_settings.AnsiLevel;
            if (level == 0) {
                m_color = m_reader.m_level0[0];
            } else if (level == 1) {
                m_color = m_bright ? m_reader.m_ansiBright[7] : m_reader.m_ansi[7];
                m_reader.m_savedBright = m_bright;
            } else if (level == 2) {
                m_color = m_reader.m_ansi[0];
            }
        }
        break;
    }
    default:
        break;
    }
    return next;
}

void MarkupScan::FontTag(const std::string& tag)
{
    CTagParser::TagItems& items = m_reader.m_tagItems;
    items.Parse(tag);
    if (items.AttributeCount() == 0)
        return;
    std::string_view value;
    if (!m_settings.SkipFonts) {
        if (items.Find("face", value)) {
            if (m_face.find_first_not_of(' ') != std::string::npos)
                m_face = value;
        }
        double size = 0;
        if (items.Find("size", value) && ParseNumber(value, size) && size >= 6 && size <= m_settings.MaxFontSize)
            m_size = static_cast<float>(std::nearbyint(size));
    }
    if (!m_settings.SkipColors && items.Find("color", value))
        m_color = CGraphics::HexToColor(value);
    if (items.Find("ext", value))
        AddSpecial(tag.size() > 5 ? std::string_view(tag).substr(5) : std::string_view(), 0, false, btOpt);
}

std::int32_t MarkupScan::CloseTag(std::int32_t gt)
{
    ++m_steps;
    std::string& tag = m_reader.m_tagBuffer;
    tag.clear();
    m_text.AppendRange(tag, m_tagStart + 1, gt - 1);
    LowerCaseInPlace(tag);
    const bool closing = !tag.empty() && tag.front() == '/';
    if (closing)
        tag.erase(0, 1);
    m_tagOpen = false;

    // The tag is in lower case, so the tag words below compare as they are; the sound tag is
    // a setting and may hold capitals.
    const std::string& soundTag = m_settings.SoundTag;
    const bool plainSound = tag.starts_with("snd=");
    if (plainSound || CStringSupport::StartsWithText(tag, soundTag)) {
        std::string name = tag.substr(std::min(tag.size(), plainSound ? std::size_t{4} : soundTag.size()));
        if (name.find_first_of("\\/") != std::string::npos) {
            m_buffer.clear();
            return 0;
        }
        if (name.find('.') == std::string::npos)
            name += ".wav";
        AddSpecial(name, 0, m_inGroup, btSound);
        // The ">" stays with the tag's text, on its own: a listed code may begin right after it.
        return Ordinary(gt, gt);
    }
    if (!closing && (tag.starts_with("fade") || tag.starts_with("alt"))) {
        ApplyGroupCloses();
        m_groupStart = m_blocks.Count();
        m_inGroup = true;
        GetColorArray(tag.size() > 4 ? std::string_view(tag).substr(4) : std::string_view(), m_colorList);
    } else if (!closing && tag.starts_with("font")) {
        ApplyGroupCloses();
        m_groupStart = m_blocks.Count();
        FontTag(tag);
    } else if (closing && tag.starts_with("fade")) {
        m_inGroup = false;
        CloseGroup(false);
    } else if (closing && tag.starts_with("alt")) {
        m_inGroup = false;
        CloseGroup(true);
    } else if (closing && tag.starts_with("font")) {
        m_inGroup = false;
    } else if (tag.size() == 7 && tag.front() == '#') {
        if (!m_settings.SkipColors)
            m_color = CGraphics::HexToColor(tag);
    } else {
        // Unknown tag: its text stays visible, and the ">" is read again as an ordinary character.
        Emit();
        return gt;
    }
    m_buffer.clear();
    return gt + 1;
}

void MarkupReader::ParseMarkup(std::string_view sText, const RendererSettings& settings,
                               const ExceptionCodes& exceptions, RichstringColl& blocks)
{
    m_lastSteps = 0;
    std::string joined;
    std::string_view whole = sText;
    if (!m_pendingTail.empty()) {
        joined.reserve(m_pendingTail.size() + sText.size());
        joined.append(m_pendingTail).append(sText);
        m_pendingTail.clear();
        whole = joined;
    }
    if (whole.size() > static_cast<std::size_t>(kMaxTextLength))
        return;
    const std::size_t room = static_cast<std::size_t>(ScanText::kInitialGap);
    m_scanStorage.assign(room, '\0');
    AppendFixedTags(whole, m_scanStorage);
    const std::string_view text = std::string_view(m_scanStorage).substr(room);

    bool substitute = false;
    if (settings.Emoticons && !exceptions.Empty())
        substitute = FindExceptions(text, exceptions, m_matches, m_exceptionScratch);
    else
        m_matches.clear();

    MarkupScan scan(*this, settings, blocks);
    scan.Run(substitute);
    m_lastSteps = scan.Steps();
}

} // namespace lumo
