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

// Finds every occurrence of the codes, entries in list order, each occurrence blanked out in a
// working copy before searching on, so that an earlier entry wins where two overlap. The matches
// come back in ascending order of position (ties in the order found). A code made only of spaces
// is passed over: blanking would leave it in place and the search would never end.
bool FindExceptions(std::string_view sText, const std::vector<ExceptionEntry>& entries,
                    std::vector<ExceptionMatch>& matches);

// Working storage of the scan, kept by a caller that scans piece after piece.
struct ExceptionScratch {
    std::string work;
    std::vector<ExceptionMatch> found;
    std::vector<std::int32_t> positions;
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> next;
};
bool FindExceptions(std::string_view sText, const std::vector<ExceptionEntry>& entries,
                    std::vector<ExceptionMatch>& matches, ExceptionScratch& scratch);

} // namespace lumo
