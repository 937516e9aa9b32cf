#pragma once
// One block of a rendered block list: a run of text with one set of attributes, or one special
// item (smiley, sound, optional item) that the host renders itself. Plain data, no validation.
#include "BlockTypeFlags.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

class CRichStringBlock {
public:
    const std::string& TextData() const { return m_textData; }
    void SetTextData(std::string_view value) { m_textData.assign(value); }
    std::int32_t Color() const { return m_color; }
    void SetColor(std::int32_t value) { m_color = value; }
    bool Bold() const { return m_bold; }
    void SetBold(bool value) { m_bold = value; }
    bool Italic() const { return m_italic; }
    void SetItalic(bool value) { m_italic = value; }
    bool Underline() const { return m_underline; }
    void SetUnderline(bool value) { m_underline = value; }
    const std::string& FontName() const { return m_fontName; }
    void SetFontName(std::string_view value) { m_fontName.assign(value); }
    float FontSize() const { return m_fontSize; }
    void SetFontSize(float value) { m_fontSize = value; }
    bool InGroup() const { return m_inGroup; }
    void SetInGroup(bool value) { m_inGroup = value; }
    std::int32_t BackColor() const { return m_backColor; }
    void SetBackColor(std::int32_t value) { m_backColor = value; }
    BlockTypeFlags BlockType() const { return m_blockType; }
    void SetBlockType(BlockTypeFlags value) { m_blockType = value; }

private:
    std::string m_textData;
    std::int32_t m_color = 0;
    bool m_bold = false;
    bool m_italic = false;
    bool m_underline = false;
    std::string m_fontName;
    float m_fontSize = 0;
    bool m_inGroup = false;
    std::int32_t m_backColor = 0;
    BlockTypeFlags m_blockType = btText;
};

} // namespace lumo
