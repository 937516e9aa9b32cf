#include "RichstringColl.h"

#include "CodePage.h"
#include "LumoError.h"

#include <cmath>

namespace lumo {

namespace {
constexpr std::size_t kMaxSpareBlocks = 4096;
}

void RichstringColl::Clear()
{
    for (auto it = m_blocks.rbegin(); it != m_blocks.rend(); ++it)
        if (it->use_count() == 1 && m_spare.size() < kMaxSpareBlocks)
            m_spare.push_back(std::move(*it));
    m_blocks.clear();
    m_keys.clear();
    m_charCount = 0;
}

CRichStringBlock& RichstringColl::Add(std::string_view TextData, std::int32_t Color,
                                      std::string_view FontName, float FontSize,
                                      std::int32_t BackColor, bool Bold, bool Italic,
                                      bool Underline, bool InGroup, BlockTypeFlags BlockType,
                                      std::string_view sKey)
{
    if (BlockType == btText || BlockType == btLink)
        m_charCount += static_cast<std::int32_t>(TextData.size());
    std::string folded;
    if (!sKey.empty()) {
        folded = UpperCase(sKey);
        if (m_keys.contains(folded))
            throw LumoError::KeyAlreadyAssociated();
    }
    BlockRef block;
    if (!m_spare.empty()) {
        block = std::move(m_spare.back());
        m_spare.pop_back();
    } else {
        block = std::make_shared<CRichStringBlock>();
    }
    CRichStringBlock& added = *block;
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
    m_blocks.push_back(std::move(block));
    if (!folded.empty())
        m_keys.emplace(std::move(folded), &added);
    return added;
}

std::int32_t RichstringColl::PositionOfKey(std::string_view sKey) const
{
    auto it = m_keys.find(UpperCase(sKey));
    if (it == m_keys.end())
        throw LumoError::InvalidProcedureCall();
    for (std::size_t i = 0; i < m_blocks.size(); ++i)
        if (m_blocks[i].get() == it->second)
            return static_cast<std::int32_t>(i + 1);
    throw LumoError::InvalidProcedureCall();
}

RichstringColl::BlockRef RichstringColl::ItemRef(std::int32_t lIndex) const
{
    if (lIndex < 1 || lIndex > Count())
        throw LumoError::SubscriptOutOfRange();
    return m_blocks[static_cast<std::size_t>(lIndex - 1)];
}

CRichStringBlock& RichstringColl::Item(std::int32_t lIndex) const { return *ItemRef(lIndex); }

CRichStringBlock& RichstringColl::ItemByKey(std::string_view sKey) const
{
    return *m_blocks[static_cast<std::size_t>(PositionOfKey(sKey) - 1)];
}

CRichStringBlock& RichstringColl::Item(const Variant& vntIndexKey) const
{
    if (vntIndexKey.IsText())
        return ItemByKey(vntIndexKey.Text());
    if (vntIndexKey.IsNumber())
        return Item(static_cast<std::int32_t>(std::nearbyint(vntIndexKey.ToNumber())));
    throw LumoError::TypeMismatch();
}

void RichstringColl::Remove(std::int32_t lIndex)
{
    if (lIndex < 1 || lIndex > Count())
        throw LumoError::SubscriptOutOfRange();
    auto at = m_blocks.begin() + (lIndex - 1);
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
        if (it->second == at->get()) {
            m_keys.erase(it);
            break;
        }
    m_blocks.erase(at);
}

void RichstringColl::RemoveByKey(std::string_view sKey) { Remove(PositionOfKey(sKey)); }

void RichstringColl::Remove(const Variant& vntIndexKey)
{
    if (vntIndexKey.IsText())
        return RemoveByKey(vntIndexKey.Text());
    if (vntIndexKey.IsNumber())
        return Remove(static_cast<std::int32_t>(std::nearbyint(vntIndexKey.ToNumber())));
    throw LumoError::TypeMismatch();
}

} // namespace lumo
