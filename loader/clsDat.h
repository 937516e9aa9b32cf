#pragma once
// A list of texts kept as one delimited line in a file of the program folder.
#include "Variant.h"

#include <optional>
#include <string>

namespace lumo {

class clsDat {
public:
    // The two bytes C0 80 that separate the items unless the caller names another delimiter.
    static const std::string DefaultDelimiter;

    // `folder` is where the files live; the client folder (ClientFolder()) unless a caller says
    // otherwise.
    explicit clsDat(std::string folder = {});

    // Joins the items of the array `Items` with the delimiter and writes them as one line ending in
    // CR LF to <folder>/Filename. Anything other than a one-dimensional array of values with a
    // text form writes an empty line. Failures are not reported. Returns the empty value.
    Variant SimpleDATSave(const Variant& Items, const std::string& Filename,
                          const std::optional<std::string>& Delimiter = std::nullopt) const;
    // Reads the line back: the file less its last two bytes, spaces trimmed at both ends, split at
    // every delimiter. A missing file or one of fewer than three bytes gives the empty value.
    Variant SimpleDATLoad(const std::string& Filename,
                          const std::optional<std::string>& Delimiter = std::nullopt) const;

private:
    std::string PathOf(const std::string& Filename) const;
    std::string m_folder;
};

} // namespace lumo
