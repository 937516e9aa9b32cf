#pragma once
// The version of a PE image: the fixed file information of its version resource.
#include "ImageFile.h"
#include "VersionInfo.h"

namespace lumo {

// False when the file is no PE image, has no version resource or is damaged anywhere on the way.
bool ReadPeVersion(const ImageFile& file, VS_FIXEDFILEINFO& info);

} // namespace lumo
