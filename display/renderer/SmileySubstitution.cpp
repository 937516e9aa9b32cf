#include "SmileySubstitution.h"

#include "CQuickSort.h"

#include <algorithm>

namespace lumo {

std::vector<ExceptionEntry> ExceptionEntriesOf(const Variant& vData)
{
    std::vector<ExceptionEntry> entries;
    if (!vData.IsArray())
        return entries;
    const VariantArray& array = vData.Array();
    if (array.Dimensions() != 2 || array.Extent(0) < 2)
        return entries;
    for (std::size_t i = 0; i < array.Extent(1); ++i) {
        const Variant& code = array.At(0, i);
        const Variant& replacement = array.At(1, i);
        if (!code.HasTextForm() || !replacement.HasTextForm())
            continue;
        entries.push_back(ExceptionEntry{code.ToText(), replacement.ToText()});
    }
    return entries;
}

bool FindExceptions(std::string_view sText, const std::vector<ExceptionEntry>& entries,
                    std::vector<ExceptionMatch>& matches)
{
    ExceptionScratch scratch;
    return FindExceptions(sText, entries, matches, scratch);
}

bool FindExceptions(std::string_view sText, const std::vector<ExceptionEntry>& entries,
                    std::vector<ExceptionMatch>& matches, ExceptionScratch& scratch)
{
    matches.clear();
    if (entries.empty() || sText.empty())
        return false;
    // The working copy is made at the first match: until then it would equal the text.
    std::string& work = scratch.work;
    std::string_view haystack = sText;
    std::vector<ExceptionMatch>& found = scratch.found;
    found.clear();
    for (const ExceptionEntry& entry : entries) {
        const std::string& code = entry.Code;
        if (code.empty() || code.find_first_not_of(' ') == std::string::npos)
            continue;
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = haystack.find(code, from);
            if (at == std::string_view::npos)
                break;
            if (found.empty()) {
                work.assign(sText);
                haystack = work;
            }
            found.push_back(ExceptionMatch{static_cast<std::int32_t>(at + 1),
                                           static_cast<std::int32_t>(code.size()),
                                           &entry.Replacement});
            std::fill_n(work.begin() + static_cast<std::ptrdiff_t>(at), code.size(), ' ');
            // Blanking can only make a new occurrence that overlaps the blanked range, so the
            // search from the start of the text may resume just before it.
            from = at + 1 >= code.size() ? at + 1 - code.size() : 0;
        }
    }
    if (found.empty())
        return false;

    // Sort the positions, then hand out the matches of each position in the order found.
    std::vector<std::int32_t>& positions = scratch.positions;
    positions.clear();
    for (const ExceptionMatch& match : found)
        positions.push_back(match.Position);
    CQuickSort::SortLongs(positions, 0, static_cast<std::int32_t>(positions.size()) - 1);

    std::vector<std::int32_t>& first = scratch.first;
    first.assign(sText.size() + 2, -1);
    std::vector<std::int32_t>& next = scratch.next;
    next.assign(found.size(), -1);
    for (std::size_t i = found.size(); i-- > 0;) {
        const auto at = static_cast<std::size_t>(found[i].Position);
        next[i] = first[at];
        first[at] = static_cast<std::int32_t>(i);
    }
    matches.reserve(found.size());
    for (std::size_t i = 0; i < positions.size();) {
        const auto at = static_cast<std::size_t>(positions[i]);
        for (std::int32_t m = first[at]; m >= 0; m = next[static_cast<std::size_t>(m)]) {
            matches.push_back(found[static_cast<std::size_t>(m)]);
            ++i;
        }
    }
    return true;
}

} // namespace lumo
