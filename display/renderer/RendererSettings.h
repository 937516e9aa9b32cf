#pragma once
// The settings of a RichTextParser that steer its reader and its writers, with their defaults.
#include <cstdint>
#include <string>

namespace lumo {

struct RendererSettings {
    std::int16_t MaxFontSize = 18;
    // 0 (or less): no length budget. Above 0: HTML spaces stay plain and fades change colour less
    // often, to keep the HTML short.
    std::int16_t MaxResultLen = 0;
    std::int16_t HangingIndent = 0;
    std::int16_t AnsiLevel = 0;
    bool CloseParagraph = true;
    bool Emoticons = true;
    bool SkipFonts = false;
    bool SkipColors = false;
    std::string DefFontName = "Arial";
    std::string SoundTag = "snd=";
    float DefFontSize = 11;
};

} // namespace lumo
