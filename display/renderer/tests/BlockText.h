#pragma once
// A compact text form of a block list, so that tests can state whole lists in one line each.
//   T'text'  L'text'  S'smiley'  N'sound'  O'optional'  A'alt'
// followed by what differs from a default text block: " #RRGGBB" (colour), " b", " i", " u",
// " g" (in group), " bg=RRGGBB" (background), " f=face" (face other than Arial), " s=size"
// (size other than 11). Special blocks show neither face nor size.
#include "CGraphics.h"
#include "RichstringColl.h"
#include "WriterSupport.h"

#include <string>
#include <vector>

inline std::string BlockText(const lumo::CRichStringBlock& block)
{
    using namespace lumo;
    static const char kKinds[] = "TLSNAO";
    const auto kind = static_cast<std::size_t>(block.BlockType());
    std::string out(1, kind < 6 ? kKinds[kind] : '?');
    out += "'" + block.TextData() + "'";
    if (block.Color() != 0)
        out += " #" + CGraphics::ColorToHex(block.Color());
    if (block.Bold())
        out += " b";
    if (block.Italic())
        out += " i";
    if (block.Underline())
        out += " u";
    if (block.InGroup())
        out += " g";
    if (block.BackColor() != kNoBackColor)
        out += " bg=" + CGraphics::ColorToHex(block.BackColor());
    if (block.BlockType() == btText || block.BlockType() == btLink) {
        if (block.FontName() != "Arial")
            out += " f=" + block.FontName();
        if (block.FontSize() != 11)
            out += " s=" + WriterSupport::ShortestDecimal(block.FontSize());
    }
    return out;
}

inline std::vector<std::string> BlockTexts(const lumo::RichstringColl& blocks)
{
    std::vector<std::string> out;
    for (const lumo::CRichStringBlock& block : blocks)
        out.push_back(BlockText(block));
    return out;
}

// The piece written `times` times over.
inline std::string Repeat(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}
