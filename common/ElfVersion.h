#pragma once
// The version of an ELF image: the "version" of its FDO package metadata note (the JSON object that
// ld --package-metadata stores in a .note.package section).
#include "ImageFile.h"

#include <string>

namespace lumo {

// The version text as the note gives it; false when there is none or the image is damaged.
bool ReadElfPackageVersion(const ImageFile& file, std::string& version);

} // namespace lumo
