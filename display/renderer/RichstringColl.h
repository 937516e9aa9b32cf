#pragma once
// The ordered block list (1-based) that the markup reader fills and every writer walks. Blocks are
// shared references: a host that keeps one keeps it alive after Remove or Clear. Keys are optional
// and compare without regard to case (Windows-1252 folding), as the platform collection's did.
#include "CRichStringBlock.h"
#include "Variant.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumo {

class RichstringColl {
public:
    using BlockRef = std::shared_ptr<CRichStringBlock>;

    // Removes every block, last to first, and sets CharCount to 0.
    void Clear();

    // Appends a new block with the given values and returns it. Text and link blocks add their
    // text length to CharCount first, so a duplicate non-empty key (error 457, no block added)
    // still leaves CharCount grown. Inline: the reader adds a block at every attribute change.
    CRichStringBlock& Add(std::string_view TextData, std::int32_t Color, std::string_view FontName,
                          float FontSize, std::int32_t BackColor, bool Bold, bool Italic,
                          bool Underline, bool InGroup, BlockTypeFlags BlockType,
                          std::string_view sKey = {})
    {
        if (!sKey.empty())
            return AddKeyed(TextData, Color, FontName, FontSize, BackColor, Bold, Italic, Underline, InGroup,
                            BlockType, sKey);
        if (BlockType == btText || BlockType == btLink)
            m_charCount += static_cast<std::int32_t>(TextData.size());
        CRichStringBlock* const spare = m_count < m_blocks.size() ? m_blocks[m_count].get() : nullptr;
        if (spare)
            ++m_count;
        CRichStringBlock& added = spare ? *spare : NewBlock();
        added.SetTextData(TextData);
        // A reused block mostly carries the same face already; comparing is cheaper than copying.
        if (added.FontName() != FontName)
            added.SetFontName(FontName);
        added.SetColor(Color);
        added.SetFontSize(FontSize);
        added.SetBackColor(BackColor);
        added.SetBold(Bold);
        added.SetItalic(Italic);
        added.SetUnderline(Underline);
        added.SetInGroup(InGroup);
        added.SetBlockType(BlockType);
        return added;
    }

    // The block at a 1-based position (error 9 outside 1..Count) or with a key (error 5 when
    // unknown). A numeric Variant is a position, a text Variant a key; anything else is error 13.
    CRichStringBlock& Item(std::int32_t lIndex) const;
    CRichStringBlock& Item(const Variant& vntIndexKey) const;
    CRichStringBlock& ItemByKey(std::string_view sKey) const;
    BlockRef ItemRef(std::int32_t lIndex) const;

    std::int32_t CharCount() const { return m_charCount; }
    std::int32_t Count() const { return static_cast<std::int32_t>(m_count); }

    // Removes one block by position or key; CharCount is not changed.
    void Remove(std::int32_t lIndex);
    void Remove(const Variant& vntIndexKey);
    void RemoveByKey(std::string_view sKey);

    // Enumeration in order (the collection's NewEnum).
    class Iterator {
    public:
        explicit Iterator(std::vector<BlockRef>::const_iterator it) : m_it(it) {}
        CRichStringBlock& operator*() const { return **m_it; }
        CRichStringBlock* operator->() const { return m_it->get(); }
        Iterator& operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_it == other.m_it; }

    private:
        std::vector<BlockRef>::const_iterator m_it;
    };
    Iterator begin() const { return Iterator(m_blocks.begin()); }
    Iterator end() const { return Iterator(m_blocks.begin() + static_cast<std::ptrdiff_t>(m_count)); }

private:
    std::int32_t PositionOfKey(std::string_view sKey) const;
    CRichStringBlock& AddKeyed(std::string_view TextData, std::int32_t Color, std::string_view FontName,
                               float FontSize, std::int32_t BackColor, bool Bold, bool Italic, bool Underline,
                               bool InGroup, BlockTypeFlags BlockType, std::string_view sKey);
    // Puts a new block in the next slot (rare: most blocks are reused).
    [[gnu::noinline]] CRichStringBlock& NewBlock();

    // The list is the first m_count blocks. Behind them stay the blocks that Clear released and
    // no one else holds (or an empty slot where a host kept one), for reuse: a host that renders
    // and clears message after message reuses the same blocks and their text storage.
    std::vector<BlockRef> m_blocks;
    std::size_t m_count = 0;
    std::unordered_map<std::string, CRichStringBlock*> m_keys; // folded key -> block
    std::int32_t m_charCount = 0;
};

} // namespace lumo
