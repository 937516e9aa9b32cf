#include "SmileySubstitution.h"

#include "CQuickSort.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace lumo {

namespace {

// Codes that take part in the scan: not empty, and not made only of spaces.
bool Searched(const std::string& code) { return code.find_first_not_of(' ') != std::string::npos; }

} // namespace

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

ExceptionCodes::ExceptionCodes(std::vector<ExceptionEntry> entries) : m_entries(std::move(entries))
{
    for (const ExceptionEntry& entry : m_entries) {
        if (!Searched(entry.Code))
            continue;
        ++m_byFirst[static_cast<unsigned char>(entry.Code.front()) + 1u];
        if (entry.Code.find(' ') != std::string::npos)
            m_spaceInCode = true;
    }
    for (std::size_t c = 1; c < m_byFirst.size(); ++c) {
        if (m_byFirst[c] != 0)
            m_firsts.push_back(static_cast<char>(c - 1));
        m_byFirst[c] += m_byFirst[c - 1];
    }
    m_order.resize(m_byFirst.back());
    std::vector<std::uint32_t> fill(m_byFirst.begin(), m_byFirst.end() - 1);
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (Searched(m_entries[i].Code))
            m_order[fill[static_cast<unsigned char>(m_entries[i].Code.front())]++] = static_cast<std::uint32_t>(i);
}

namespace {

// The rule as the list defines it: entry by entry, each occurrence blanked out in a working copy
// before the search starts again.
bool FindByBlanking(std::string_view sText, const std::vector<ExceptionEntry>& entries,
                    std::vector<ExceptionMatch>& matches, ExceptionScratch& scratch)
{
    // The working copy is made at the first match: until then it would equal the text.
    std::string& work = scratch.work;
    std::string_view haystack = sText;
    std::vector<ExceptionMatch>& found = scratch.found;
    found.clear();
    for (const ExceptionEntry& entry : entries) {
        const std::string& code = entry.Code;
        if (!Searched(code))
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

} // namespace

bool FindExceptions(std::string_view sText, const ExceptionCodes& codes, std::vector<ExceptionMatch>& matches,
                    ExceptionScratch& scratch)
{
    matches.clear();
    const std::vector<ExceptionEntry>& entries = codes.m_entries;
    if (entries.empty() || sText.empty())
        return false;
    if (codes.m_spaceInCode)
        return FindByBlanking(sText, entries, matches, scratch);

    // No code holds a space, so no code can match across a blanked (spaced) occurrence: what the
    // blanking leaves an entry is exactly the occurrences in the text that share no character
    // with one taken before (earlier entries, then its own from the left). So every occurrence of
    // every code is found in one read of the text, and then taken or not in list order.
    std::vector<ExceptionScratch::Occurrence>& occurrences = scratch.occurrences;
    occurrences.clear();
    const char* const text = sText.data();
    const std::size_t length = sText.size();
    const std::uint32_t* const byFirst = codes.m_byFirst.data();
    auto candidate = [&](std::size_t at) {
        const auto c = static_cast<unsigned char>(text[at]);
        for (std::uint32_t k = byFirst[c]; k < byFirst[c + 1u]; ++k) {
            const std::uint32_t entry = codes.m_order[k];
            const std::string& code = entries[entry].Code;
            if (code.size() > length - at)
                continue;
            std::size_t same = 1; // codes are short: compared here rather than by a library call
            while (same < code.size() && code[same] == text[at + same])
                ++same;
            if (same == code.size())
                occurrences.push_back({entry, static_cast<std::int32_t>(at)});
        }
    };
    // Every position that holds a code's first character, in text order: sixteen characters at a
    // time where the processor compares that many at once, the rest one by one.
    std::size_t at = 0;
#ifdef __SSE2__
    const std::string& firsts = codes.m_firsts;
    constexpr std::size_t kMostCompared = 8;
    if (firsts.size() <= kMostCompared) {
        __m128i wanted[kMostCompared];
        for (std::size_t i = 0; i < firsts.size(); ++i)
            wanted[i] = _mm_set1_epi8(firsts[i]);
        auto hits = [&](std::size_t from) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
            __m128i found = _mm_setzero_si128();
            for (std::size_t i = 0; i < firsts.size(); ++i)
                found = _mm_or_si128(found, _mm_cmpeq_epi8(chunk, wanted[i]));
            return static_cast<unsigned>(_mm_movemask_epi8(found));
        };
        for (; at + 16 <= length; at += 16)
            for (unsigned mask = hits(at); mask != 0; mask &= mask - 1)
                candidate(at + static_cast<std::size_t>(__builtin_ctz(mask)));
        // The rest as the last sixteen characters, without those already read.
        if (at < length && length >= 16) {
            const std::size_t from = length - 16;
            for (unsigned mask = hits(from) & (~0u << (at - from)); mask != 0; mask &= mask - 1)
                candidate(from + static_cast<std::size_t>(__builtin_ctz(mask)));
            at = length;
        }
    }
#endif
    for (; at < length; ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (byFirst[c] != byFirst[c + 1u])
            candidate(at);
    }
    if (occurrences.empty())
        return false;

    // List order, and within an entry from the left (they were found in text order).
    using Occurrence = ExceptionScratch::Occurrence;
    std::sort(occurrences.begin(), occurrences.end(), [](const Occurrence& a, const Occurrence& b) {
        return a.entry != b.entry ? a.entry < b.entry : a.at < b.at;
    });
    std::vector<std::uint8_t>& covered = scratch.covered;
    covered.assign(length, 0);
    for (const Occurrence& occurrence : occurrences) {
        std::uint8_t* const span = covered.data() + occurrence.at;
        const std::size_t size = entries[occurrence.entry].Code.size();
        if (std::memchr(span, 1, size) != nullptr)
            continue;
        std::memset(span, 1, size);
        const ExceptionEntry& entry = entries[occurrence.entry];
        matches.push_back(ExceptionMatch{occurrence.at + 1, static_cast<std::int32_t>(size), &entry.Replacement});
    }
    // Taken occurrences never share a position.
    std::sort(matches.begin(), matches.end(),
              [](const ExceptionMatch& a, const ExceptionMatch& b) { return a.Position < b.Position; });
    return true;
}

bool FindExceptions(std::string_view sText, const ExceptionCodes& codes, std::vector<ExceptionMatch>& matches)
{
    ExceptionScratch scratch;
    return FindExceptions(sText, codes, matches, scratch);
}

} // namespace lumo
