#pragma once
// The kinds of block in a rendered block list. The values are part of the public interface.
#include <cstdint>

namespace lumo {

enum BlockTypeFlags : std::int32_t {
    btText = 0,   // formatted text
    btLink = 1,   // formatted text that is a link
    btSmiley = 2, // a substitution from the exception list; the text is the replacement
    btSound = 3,  // a sound to play; the text is the file name
    btAlt = 4,    // defined for hosts; the reader never makes one
    btOpt = 5,    // an optional item: the attribute text of a font tag that carried "ext"
};

// The system-colour value that stands for "no background of its own".
inline constexpr std::int32_t kNoBackColor = static_cast<std::int32_t>(0x80000005u);

} // namespace lumo
