#pragma once
// An ordered collection whose text keys compare without regard to case (Windows-1252 folding).
// Enumeration follows insertion order; positions are 1-based, as callers of collections expect.
#include "CodePage.h"
#include "LumoError.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumo {

template <typename T> class KeyedCollection {
public:
    struct Entry {
        std::string key;
        T value;
    };

    // Raises 457 when the key is present; an empty key is allowed and stored as such.
    T& Add(std::string_view key, T value)
    {
        std::string folded = UpperCase(key);
        if (m_index.contains(folded))
            throw LumoError::KeyAlreadyAssociated();
        m_index.emplace(std::move(folded), m_entries.size());
        m_entries.push_back(Entry{std::string(key), std::move(value)});
        return m_entries.back().value;
    }

    bool Contains(std::string_view key) const { return m_index.contains(UpperCase(key)); }

    // The item of a key; raises 5 when the key is missing.
    T& Item(std::string_view key) { return m_entries[position(key)].value; }
    const T& Item(std::string_view key) const { return m_entries[position(key)].value; }
    T* Find(std::string_view key)
    {
        auto it = m_index.find(UpperCase(key));
        return it == m_index.end() ? nullptr : &m_entries[it->second].value;
    }

    // The item at a 1-based position; raises 9 outside 1..Count.
    T& At(std::size_t position1)
    {
        if (position1 < 1 || position1 > m_entries.size())
            throw LumoError::SubscriptOutOfRange();
        return m_entries[position1 - 1].value;
    }

    void Remove(std::string_view key)
    {
        std::size_t at = position(key);
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
        reindex();
    }

    void Clear()
    {
        m_entries.clear();
        m_index.clear();
    }

    std::size_t Count() const { return m_entries.size(); }
    bool Empty() const { return m_entries.empty(); }

    auto begin() { return m_entries.begin(); }
    auto end() { return m_entries.end(); }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

private:
    std::size_t position(std::string_view key) const
    {
        auto it = m_index.find(UpperCase(key));
        if (it == m_index.end())
            throw LumoError::InvalidProcedureCall();
        return it->second;
    }

    void reindex()
    {
        m_index.clear();
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            m_index.emplace(UpperCase(m_entries[i].key), i);
    }

    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
};

} // namespace lumo
