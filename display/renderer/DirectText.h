#pragma once
// A text written front to back through a raw cursor. The writer asks for room once for a whole
// piece (an upper bound), then stores into it without a capacity check per append; Finish cuts
// the text to what was written. This keeps the writers' inner loops to plain stores and copies
// of known length.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace lumo {

class DirectText {
public:
    // Writes after what `out` holds; `expected` is a first guess of the bytes to come.
    explicit DirectText(std::string& out, std::size_t expected = 0) : m_out(out), m_length(out.size())
    {
        m_out.resize(m_length + expected);
    }
    DirectText(const DirectText&) = delete;
    DirectText& operator=(const DirectText&) = delete;

    // The cursor, with at least `count` bytes of room behind it. Hand the moved cursor back
    // through Advance before asking again.
    char* Room(std::size_t count)
    {
        if (m_out.size() - m_length < count)
            m_out.resize(m_length + count + std::max<std::size_t>(m_length, 256)); // doubles what is written
        return m_out.data() + m_length;
    }
    void Advance(const char* cursor) { m_length = static_cast<std::size_t>(cursor - m_out.data()); }

    void Append(std::string_view text)
    {
        if (text.empty())
            return; // an empty view may carry no pointer at all, which memcpy must not get
        std::memcpy(Room(text.size()), text.data(), text.size());
        m_length += text.size();
    }

    // Cuts the text to what was written and returns it.
    std::string& Finish()
    {
        m_out.resize(m_length);
        return m_out;
    }

private:
    std::string& m_out;
    std::size_t m_length; // bytes written so far; the rest of m_out is room
};

// Stores text at the cursor and returns the cursor after it (room must be there). With a literal
// the length is known at compile time, so the copy becomes a few stores.
inline char* Put(char* cursor, std::string_view text)
{
    if (text.empty())
        return cursor;
    std::memcpy(cursor, text.data(), text.size());
    return cursor + text.size();
}

} // namespace lumo
