#pragma once
// Colour lists of fade and alternating tags, and the recolouring of a group of blocks when the
// group closes: a gradient through the list (fade) or a cycle through it (alternating).
#include "RichstringColl.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The colour list of a tag: the text split at ",", each piece trimmed, and only pieces of the form
// #RRGGBB (a "#" and seven characters in all) kept, in order. Pieces that do not fit take up no
// place in the list, so a stray entry never turns into a black stripe.
std::vector<std::string> GetColorArray(std::string_view sColors);
// The same into `kept` (emptied first), whose storage a reader reuses from tag to tag.
void GetColorArray(std::string_view sColors, std::vector<std::string>& kept);

// The 128-entry gradient of a colour list, rebuilt only when the list changes.
class FadeGradient {
public:
    // Colour of the block at `position` (0-based within the group) of a group of n blocks.
    std::int32_t GetFadeColor(const std::vector<std::string>& colours, std::int32_t position,
                              std::int32_t n)
    {
        Use(colours);
        return ColorAt(position, n);
    }
    // The same in two steps, for a whole group: Use takes the list once, ColorAt gives the colours.
    void Use(const std::vector<std::string>& colours);
    std::int32_t ColorAt(std::int32_t position, std::int32_t n) const;

private:
    void Build(const std::vector<std::string>& colours);

    std::vector<std::string> m_colours;
    std::array<std::int32_t, 128> m_entries{};
    bool m_built = false;
    // A list of one colour (or none) gives that colour (or 0) everywhere, without a gradient.
    bool m_single = false;
    std::int32_t m_singleColor = 0;
};

// Recolours the text blocks from 0-based index lGroupStart to the end of the list as a fade.
// lMaxResultLen above 0 makes neighbouring blocks share colours so that the number of colour
// changes stays within lMaxResultLen / 20.
// lCount is the number of blocks the list had when the group closed (-1: the list's count now).
void FadeColorGroup(RichstringColl& blocks, std::int32_t lGroupStart,
                    const std::vector<std::string>& colours, std::int32_t lCurrentColor,
                    bool bSkipColors, std::int32_t lMaxResultLen, FadeGradient& gradient,
                    std::int32_t lCount = -1);

// Gives every block from lGroupStart on the colours of the list in turn (block index modulo the
// number of colours); lists of fewer than two colours change nothing.
// bSpecialOnly limits the recolouring to blocks that are not text blocks.
void AlternateColorGroup(RichstringColl& blocks, std::int32_t lGroupStart,
                         const std::vector<std::string>& colours, std::int32_t lCurrentColor,
                         bool bSkipColors, std::int32_t lCount = -1, bool bSpecialOnly = false);

} // namespace lumo
