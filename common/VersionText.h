#pragma once
// Version texts against the version record: reading "w.x.y.z" into it, comparing a text with it,
// and the "Version=" line of a dependency (.dep) file.
#include "VersionInfo.h"

#include <cstdint>
#include <string_view>

namespace lumo {

// "w.x.y.z" into Info's file version; missing parts are 0, each part is the value of its leading
// digits; a part above 32767 makes all four 0.
void ParseVersionText(std::string_view Text, VS_FIXEDFILEINFO& Info);
// +n / -n when VersionText's part n (1 major .. 4 revision) is the first to differ and is greater
// / smaller than Info's; 0 when equal or when VersionText has not exactly four parts. A part that
// is not a number raises LumoError 13.
std::int16_t CompareVersionText(std::string_view VersionText, const VS_FIXEDFILEINFO& Info);
// Parses the first line of the text that starts with "Version=" (any case) into Info; false when
// there is none.
bool ParseDepVersion(std::string_view Text, VS_FIXEDFILEINFO& Info);

} // namespace lumo
