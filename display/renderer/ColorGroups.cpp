/*
 * Splits tag colour lists into #RRGGBB pieces and recolours a range of blocks with them.
 * FadeColorGroup hands the list to FadeGradient::Use, which rebuilds the 128-entry table only when
 * the list changed, then reads ColorAt for each text block. AlternateColorGroup converts the list
 * once and cycles through it by block index. Both address blocks through Item(i + 1), one past the
 * 0-based index.
 */
#include "ColorGroups.h"

#include "CGraphics.h"

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

// Spaces only, as everywhere else in the renderer: a tab is part of the piece.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<std::string> GetColorArray(std::string_view sColors)
{
    std::vector<std::string> kept;
    GetColorArray(sColors, kept);
    return kept;
}

void GetColorArray(std::string_view sColors, std::vector<std::string>& kept)
{
    kept.clear();
    std::size_t start = 0;
    // The <= also reads the piece after the last comma: "#112233," ends with an empty piece, which
    // is dropped.
    while (start <= sColors.size()) {
        std::size_t comma = sColors.find(',', start);
        if (comma == std::string_view::npos)
            comma = sColors.size();
        const std::string_view piece = Trim(sColors.substr(start, comma - start));
        if (piece.size() == 7 && piece.front() == '#')
            kept.emplace_back(piece);
        start = comma + 1;
    }
}

void FadeGradient::Build(const std::vector<std::string>& colours)
{
    m_colours = colours;
    m_built = true;
    // Build runs only for lists of two or more colours, because Use handles the rest, so k is at
    // least 1.
    const auto k = static_cast<double>(colours.size() - 1);
    std::vector<std::int32_t> values;
    values.reserve(colours.size());
    for (const std::string& colour : colours)
        values.push_back(CGraphics::HexToColor(colour));
    for (int s = 0; s < 128; ++s) {
        // With three colours k is 2: step 64 gives x = 1.0, so r = 1 and f = 0, which is exactly
        // the middle colour; step 127 gives x of about 1.98, mostly the third colour. Because x
        // stays below k, r + 1 stays in range.
        const double x = k * s / 128.0;
        const auto r = static_cast<std::size_t>(std::floor(x));
        const double f = x - static_cast<double>(r);
        const std::int32_t from = values[r];
        const std::int32_t to = values[std::min(r + 1, values.size() - 1)];
        auto mix = [f](int a, int b) { return static_cast<std::int32_t>(std::floor(a * (1 - f) + b * f)); };
        const std::int32_t red = mix(CGraphics::GetRed(from), CGraphics::GetRed(to));
        const std::int32_t green = mix(CGraphics::GetGreen(from), CGraphics::GetGreen(to));
        const std::int32_t blue = mix(CGraphics::GetBlue(from), CGraphics::GetBlue(to));
        m_entries[static_cast<std::size_t>(s)] = red + green * 256 + blue * 65536;
    }
}

void FadeGradient::Use(const std::vector<std::string>& colours)
{
    // Use must precede ColorAt: a list of one colour or none sets m_single, and ColorAt then skips
    // the table entirely.
    m_single = colours.size() <= 1;
    if (m_single)
        m_singleColor = colours.empty() ? 0 : CGraphics::HexToColor(colours.front());
    else if (!m_built || m_colours != colours)
        Build(colours);
}

std::int32_t FadeGradient::ColorAt(std::int32_t position, std::int32_t n) const
{
    if (m_single)
        return m_singleColor;
    if (n < 2)
        return m_entries[0];
    const std::int32_t at = std::min(n - 1, position);
    // With n = 5, position 2 gives nearbyint(63.5) = 64 (ties to even) and position 4 or beyond
    // gives 127; negative positions clamp to entry 0.
    auto index = static_cast<std::int32_t>(std::nearbyint(at * 127.0 / (n - 1)));
    index = std::clamp(index, 0, 127);
    return m_entries[static_cast<std::size_t>(index)];
}

void FadeColorGroup(RichstringColl& blocks, std::int32_t lGroupStart,
                    const std::vector<std::string>& colours, std::int32_t lCurrentColor,
                    bool bSkipColors, std::int32_t lMaxResultLen, FadeGradient& gradient,
                    std::int32_t lCount)
{
    if (colours.empty())
        return;
    const std::int32_t count = lCount < 0 ? blocks.Count() : std::min(lCount, blocks.Count());
    const std::int32_t n = count - lGroupStart;
    std::int32_t step = 1;
    // With lMaxResultLen 100 and 12 blocks, 100 < 240, so step = ceil(12 / 5) = 3; only blocks
    // whose 1-based number is a multiple of 3, plus block 0, take a gradient colour, and the
    // others copy the block before them.
    if (lMaxResultLen > 0 && lMaxResultLen < 20 * count)
        step = static_cast<std::int32_t>(std::ceil(count / (lMaxResultLen / 20.0)));
    gradient.Use(colours);
    for (std::int32_t i = std::max(lGroupStart, 0); i < count; ++i) {
        CRichStringBlock& block = blocks.Item(i + 1);
        if (block.BlockType() != btText)
            continue;
        if (bSkipColors)
            block.SetColor(lCurrentColor);
        else if (step > 1 && i > 0 && (i + 1) % step != 0)
            block.SetColor(blocks.Item(i).Color());
        else
            block.SetColor(gradient.ColorAt(i - lGroupStart, n));
    }
}

void AlternateColorGroup(RichstringColl& blocks, std::int32_t lGroupStart,
                         const std::vector<std::string>& colours, std::int32_t lCurrentColor,
                         bool bSkipColors, std::int32_t lCount, bool bSpecialOnly)
{
    if (colours.size() < 2)
        return;
    std::vector<std::int32_t> values;
    for (const std::string& colour : colours)
        values.push_back(CGraphics::HexToColor(colour));
    const std::int32_t count = lCount < 0 ? blocks.Count() : std::min(lCount, blocks.Count());
    for (std::int32_t i = std::max(lGroupStart, 0); i < count; ++i) {
        CRichStringBlock& block = blocks.Item(i + 1);
        if (bSpecialOnly && block.BlockType() == btText)
            continue;
        // The cycle uses list positions, not group positions: with two colours, a group starting
        // at block 3 begins with the second colour.
        block.SetColor(bSkipColors ? lCurrentColor : values[static_cast<std::size_t>(i) % values.size()]);
    }
}

} // namespace lumo
