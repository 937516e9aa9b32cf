/*
 * Keeps the block list as a vector of shared references whose first m_count entries are the list;
 * the slots behind them are kept by Clear so that Add can reuse their blocks. Keys map folded text
 * to raw block pointers, so Remove erases a block's key before the block leaves the vector.
 * Positions are 1-based at the interface and become vector indexes by subtracting one.
 */
#include "RichstringColl.h"

#include "CodePage.h"
#include "LumoError.h"

#include <cmath>

namespace lumo {

namespace {
// Clear trims the spare slots down to this many, so one very long message does not keep thousands
// of blocks alive afterwards.
constexpr std::size_t kMaxSpareBlocks = 4096;
}

void RichstringColl::Clear()
{
    // A block that a host still holds is the host's now: its slot is emptied.
    for (std::size_t i = 0; i < m_count; ++i)
        if (m_blocks[i].use_count() != 1)
            m_blocks[i].reset();
    if (m_blocks.size() > kMaxSpareBlocks)
        m_blocks.resize(kMaxSpareBlocks);
    m_count = 0;
    // Keys point at blocks that now lie behind m_count, so the map is emptied with the list.
    m_keys.clear();
    m_charCount = 0;
}

CRichStringBlock& RichstringColl::NewBlock()
{
    // The vector grows only when every slot is in use; otherwise the slot at m_count is one that
    // Clear emptied.
    if (m_count == m_blocks.size())
        m_blocks.emplace_back();
    BlockRef& slot = m_blocks[m_count++];
    slot = std::make_shared<CRichStringBlock>();
    return *slot;
}

CRichStringBlock& RichstringColl::AddKeyed(std::string_view TextData, std::int32_t Color,
                                           std::string_view FontName, float FontSize, std::int32_t BackColor,
                                           bool Bold, bool Italic, bool Underline, bool InGroup,
                                           BlockTypeFlags BlockType, std::string_view sKey)
{
    // Keys are stored upper-cased, so "ab" and "AB" collide and raise the error.
    std::string folded = UpperCase(sKey);
    if (m_keys.contains(folded)) {
        if (BlockType == btText || BlockType == btLink)
            m_charCount += static_cast<std::int32_t>(TextData.size());
        throw LumoError::KeyAlreadyAssociated();
    }
    CRichStringBlock& added =
        Add(TextData, Color, FontName, FontSize, BackColor, Bold, Italic, Underline, InGroup, BlockType);
    m_keys.emplace(std::move(folded), &added);
    return added;
}

std::int32_t RichstringColl::PositionOfKey(std::string_view sKey) const
{
    auto it = m_keys.find(UpperCase(sKey));
    if (it == m_keys.end())
        throw LumoError::InvalidProcedureCall();
    // The map holds pointers, not positions, because Remove shifts positions. For example, a key
    // on block 3 gives 2 after block 1 is removed.
    for (std::size_t i = 0; i < m_count; ++i)
        if (m_blocks[i].get() == it->second)
            return static_cast<std::int32_t>(i + 1);
    throw LumoError::InvalidProcedureCall();
}

RichstringColl::BlockRef RichstringColl::ItemRef(std::int32_t lIndex) const
{
    if (lIndex < 1 || lIndex > Count())
        throw LumoError::SubscriptOutOfRange();
    // Returning a copy of the shared pointer raises its count, which is what makes Clear leave the
    // block to the host.
    return m_blocks[static_cast<std::size_t>(lIndex - 1)];
}

CRichStringBlock& RichstringColl::Item(std::int32_t lIndex) const
{
    if (lIndex < 1 || lIndex > Count())
        throw LumoError::SubscriptOutOfRange();
    return *m_blocks[static_cast<std::size_t>(lIndex - 1)]; // no copy of the reference: no count to change
}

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
    // Each block carries at most one key, so the search stops at the first pointer match.
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
        if (it->second == at->get()) {
            m_keys.erase(it);
            break;
        }
    // Erasing shifts every later slot, spare ones included, down by one, and drops the list's
    // share of the removed block.
    m_blocks.erase(at);
    --m_count;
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
