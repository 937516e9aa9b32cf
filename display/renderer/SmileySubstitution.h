#pragma once
// The exception list (codes such as typed smileys and their replacements) and the scan that finds
// where its codes occur in a piece of markup.
#include "Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

struct ExceptionEntry {
    std::string Code;
    std::string Replacement;
};

// Entries of an exception-list value: a 2-D array whose element (0, i) is a code and (1, i) its
// replacement. Anything else is no list (an empty result). Elements without a text form are
// passed over.
std::vector<ExceptionEntry> ExceptionEntriesOf(const Variant& vData);

struct ExceptionMatch {
    std::int32_t Position; // 1-based, in the text that was scanned
    std::int32_t Length;
    const std::string* Replacement; // points into the entry list
};

// Working storage of the scan, kept by a caller that scans piece after piece.
struct ExceptionScratch {
    struct Occurrence {
        std::uint32_t entry;
        std::int32_t at; // 0-based
    };
    std::vector<Occurrence> occurrences;
    std::vector<std::uint8_t> covered;
    std::string work;
    std::vector<ExceptionMatch> found;
    std::vector<std::int32_t> positions;
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> next;
};

// The entries with an index of their codes' first characters, made once per list, so that the
// scan reads a text once for all codes.
class ExceptionCodes {
public:
    ExceptionCodes() = default;
    explicit ExceptionCodes(std::vector<ExceptionEntry> entries);

    const std::vector<ExceptionEntry>& Entries() const { return m_entries; }
    bool Empty() const { return m_entries.empty(); }

private:
    friend bool FindExceptions(std::string_view, const ExceptionCodes&, std::vector<ExceptionMatch>&,
                               ExceptionScratch&);
    std::vector<ExceptionEntry> m_entries;
    // First character -> the entries whose code starts with it, in list order: m_order from
    // m_byFirst[c] up to m_byFirst[c + 1]. Empty codes and codes made only of spaces are left out.
    std::vector<std::uint32_t> m_byFirst = std::vector<std::uint32_t>(257, 0);
    std::vector<std::uint32_t> m_order;
    std::string m_firsts; // the distinct first characters
    // Some code holds a space. A blanked occurrence is spaces, so such a code can match across one;
    // the scan then searches entry by entry on a working copy, as the list's rule is written.
    bool m_spaceInCode = false;
};

// Finds every occurrence of the codes, entries in list order, each occurrence blanked out in a
// working copy before searching on, so that an earlier entry wins where two overlap. The matches
// come back in ascending order of position (ties in the order found). A code made only of spaces
// is passed over: blanking would leave it in place and the search would never end.
bool FindExceptions(std::string_view sText, const ExceptionCodes& codes, std::vector<ExceptionMatch>& matches,
                    ExceptionScratch& scratch);
bool FindExceptions(std::string_view sText, const ExceptionCodes& codes, std::vector<ExceptionMatch>& matches);

} // namespace lumo
