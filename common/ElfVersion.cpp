/*
 * Finds an ELF image's package version in three steps. It walks the section headers, then the
 * program headers, looking for note regions. It scans each region's notes for the FDO package
 * note, then pulls the "version" member out of that note's JSON text. ElfImage reads every header
 * field through the ImageFile in the image's own byte order, and checks each table and note
 * against the file size before using it. JsonVersion is a small recursive-descent reader over the
 * note text that skips every other member.
 */
#include "ElfVersion.h"

#include "TextSupport.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace lumo {

namespace {

// The "version" member of a JSON object, as text: its string value, or the text of a number.
class JsonVersion {
public:
    explicit JsonVersion(std::string_view text) : m_text(text) {}

    // Parses one top-level object member by member. Only the first "version" whose value is a
    // string or number counts; a later duplicate is skipped like any other member. The whole
    // object must parse up to its closing brace, so a syntax error after the version still gives
    // false, while text after that brace is never looked at. For {"name":"x","version":"1.2"} the
    // result is "1.2"; for {"version":3.0} it is the raw text "3.0".
    bool Find(std::string& version)
    {
        Blanks();
        if (!Take('{'))
            return false;
        Blanks();
        // An empty object has no version.
        if (Take('}'))
            return false;
        while (true) {
            std::string key;
            Blanks();
            if (!String(key))
                return false;
            Blanks();
            if (!Take(':'))
                return false;
            Blanks();
            if (key == "version" && !m_found) {
                if (Peek() == '"') {
                    if (!String(version))
                        return false;
                    m_found = true;
                } else if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9')) {
                    // A number is kept as written: Skip advances over it and the consumed span is
                    // copied, so -1e3 stays "-1e3".
                    std::size_t start = m_pos;
                    if (!Skip(0))
                        return false;
                    version = std::string(m_text.substr(start, m_pos - start));
                    m_found = true;
                } else if (!Skip(0)) {
                    return false;
                }
            } else if (!Skip(0)) {
                return false;
            }
            Blanks();
            // Reaching the closing brace is the only way to succeed; m_found tells whether a
            // usable version was seen.
            if (Take('}'))
                return m_found;
            if (!Take(','))
                return false;
        }
    }

private:
    // Nesting limit for Skip, which recurses once per level of objects and arrays.
    static constexpr int MaxDepth = 64;

    // Yields NUL past the end so callers can compare without a bounds check.
    char Peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool Take(char c)
    {
        // The bounds test keeps Take('\0') from matching the NUL that Peek returns at the end of
        // the text.
        if (Peek() != c || m_pos >= m_text.size())
            return false;
        ++m_pos;
        return true;
    }
    void Blanks()
    {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }

    bool String(std::string& out)
    {
        if (!Take('"'))
            return false;
        out.clear();
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            char escape = m_text[m_pos++];
            switch (escape) {
            case '"': case '\\': case '/': out += escape; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // m_pos is at most size here, so this subtraction cannot wrap.
                if (m_text.size() - m_pos < 4)
                    return false;
                unsigned code = 0;
                for (int i = 0; i < 4; ++i) {
                    char h = m_text[m_pos++];
                    code <<= 4;
                    if (h >= '0' && h <= '9') code |= static_cast<unsigned>(h - '0');
                    else if (h >= 'a' && h <= 'f') code |= static_cast<unsigned>(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F') code |= static_cast<unsigned>(h - 'A' + 10);
                    else return false;
                }
                out += code < 0x80 ? static_cast<char>(code) : '?';
                break;
            }
            default:
                return false;
            }
        }
        return false;
    }

    // Consumes one value of any kind without keeping it, failing past MaxDepth. A scalar is taken
    // as a run of characters that occur in numbers, true, false and null, unchecked beyond that,
    // so "1.2.3" or "tru" pass and an empty run, such as a stray comma, fails.
    bool Skip(int depth)
    {
        if (depth > MaxDepth)
            return false;
        Blanks();
        char c = Peek();
        if (c == '"') {
            std::string ignored;
            return String(ignored);
        }
        // Object members need a string key and a colon before each value; array elements do not.
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++m_pos;
            Blanks();
            if (Take(close))
                return true;
            while (true) {
                if (c == '{') {
                    std::string ignored;
                    Blanks();
                    if (!String(ignored))
                        return false;
                    Blanks();
                    if (!Take(':'))
                        return false;
                }
                if (!Skip(depth + 1))
                    return false;
                Blanks();
                if (Take(close))
                    return true;
                if (!Take(','))
                    return false;
            }
        }
        std::size_t start = m_pos;
        while (m_pos < m_text.size() && std::strchr("+-.0123456789eEtrufalsn", m_text[m_pos]))
            ++m_pos;
        return m_pos > start;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_found = false;
};

// ELF images: the "version" of the FDO package metadata note.
class ElfImage {
public:
    explicit ElfImage(const ImageFile& file) : m_file(file) {}

    // Checks the ELF magic, the class byte (1 = 32-bit, 2 = 64-bit) and the data encoding byte (1
    // = little-endian, 2 = big-endian), then reads the header-table positions from the file
    // header.
    bool ReadVersion(std::string& version)
    {
        std::uint8_t ident[16];
        if (!m_file.Read(0, ident, sizeof ident) || std::memcmp(ident, "\x7F" "ELF", 4) != 0)
            return false;
        const bool wide = ident[4] == 2;
        if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2))
            return false;
        m_bigEndian = ident[5] == 2;

        std::uint64_t sectionOffset = 0, programOffset = 0;
        std::uint16_t sectionSize = 0, sectionCount = 0, programSize = 0, programCount = 0;
        // These are the offsets of e_phoff, e_shoff, e_phentsize, e_phnum, e_shentsize and
        // e_shnum, which differ between the 32-bit and 64-bit layouts.
        if (!Word(wide ? 32 : 28, wide, programOffset) || !Word(wide ? 40 : 32, wide, sectionOffset) ||
            !Half(wide ? 54 : 42, programSize) || !Half(wide ? 56 : 44, programCount) ||
            !Half(wide ? 58 : 46, sectionSize) || !Half(wide ? 60 : 48, sectionCount))
            return false;

        // Header tables that run past the end of the file mean a truncated image.
        if (!TableFits(sectionOffset, sectionSize, sectionCount) ||
            !TableFits(programOffset, programSize, programCount))
            return false;

        // Note sections first; a stripped image may keep only the note segments.
        if (sectionOffset != 0 && sectionSize >= (wide ? 64 : 40)) {
            // The entry size was checked against a full section header, 40 or 64 bytes, so sh_type
            // at 4, sh_offset at 16 or 24 and sh_size at 20 or 32 lie within each entry.
            for (std::uint32_t i = 0; i < sectionCount; ++i) {
                const std::uint64_t header = sectionOffset + std::uint64_t{sectionSize} * i;
                std::uint32_t type = 0;
                std::uint64_t offset = 0, size = 0;
                // An unreadable header ends the whole search with false instead of trying the
                // remaining entries.
                if (!Int(header + 4, type))
                    return false;
                if (type != 7) // SHT_NOTE
                    continue;
                if (!Word(header + (wide ? 24 : 16), wide, offset) ||
                    !Word(header + (wide ? 32 : 20), wide, size))
                    return false;
                // A note section without a usable package note does not stop the search; the loop
                // moves on, then to the program headers.
                if (FindInNotes(offset, size, version))
                    return true;
            }
        }
        // Program headers are read the same way with a 32- or 56-byte minimum: p_type at 0,
        // p_offset at 4 or 8, p_filesz at 16 or 32.
        if (programOffset != 0 && programSize >= (wide ? 56 : 32)) {
            for (std::uint32_t i = 0; i < programCount; ++i) {
                const std::uint64_t header = programOffset + std::uint64_t{programSize} * i;
                std::uint32_t type = 0;
                std::uint64_t offset = 0, size = 0;
                if (!Int(header, type))
                    return false;
                if (type != 4) // PT_NOTE
                    continue;
                if (!Word(header + (wide ? 8 : 4), wide, offset) ||
                    !Word(header + (wide ? 32 : 16), wide, size))
                    return false;
                if (FindInNotes(offset, size, version))
                    return true;
            }
        }
        return false;
    }

private:
    // Largest single note region read, 1 MiB.
    static constexpr std::uint64_t MaxNotes = 1 << 20;
    // Note bytes examined per image in all: 65,535 headers may each name the same megabyte.
    static constexpr std::uint64_t MaxNoteBytes = 16 << 20;

    // The offset is compared first so Size() - offset cannot wrap. With a 1000-byte file, offset
    // 900 and two 64-byte entries need 128 bytes but only 100 remain, so the table is rejected.
    bool TableFits(std::uint64_t offset, std::uint16_t entrySize, std::uint16_t count) const
    {
        if (count == 0)
            return true;
        return offset != 0 && offset <= m_file.Size() &&
               std::uint64_t{entrySize} * count <= m_file.Size() - offset;
    }

    bool Half(std::uint64_t offset, std::uint16_t& value) const
    {
        return m_bigEndian ? m_file.ReadBE(offset, value) : m_file.ReadLE(offset, value);
    }
    bool Int(std::uint64_t offset, std::uint32_t& value) const
    {
        return m_bigEndian ? m_file.ReadBE(offset, value) : m_file.ReadLE(offset, value);
    }
    // An address-sized field: 32 bits in 32-bit images, 64 in 64-bit ones.
    bool Word(std::uint64_t offset, bool wide, std::uint64_t& value) const
    {
        if (wide)
            return m_bigEndian ? m_file.ReadBE(offset, value) : m_file.ReadLE(offset, value);
        std::uint32_t narrow = 0;
        if (!Int(offset, narrow))
            return false;
        value = narrow;
        return true;
    }
    // Callers guarantee four bytes from pos; note fields follow the image's byte order.
    std::uint32_t At32(const std::vector<std::uint8_t>& data, std::size_t pos) const
    {
        const std::uint8_t* p = data.data() + pos;
        if (m_bigEndian)
            return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        return LE32(p);
    }

    bool FindInNotes(std::uint64_t offset, std::uint64_t size, std::string& version)
    {
        // The budget is charged before the read, so a region that fails to read still uses it up.
        if (size > MaxNotes || size > m_noteBudget)
            return false;
        m_noteBudget -= size;
        std::vector<std::uint8_t> notes;
        if (!m_file.Read(offset, notes, size))
            return false;
        std::uint64_t pos = 0;
        // Each note has a 12-byte header (name size, description size, type), then name and
        // description, each padded to a multiple of four: a 5-byte description takes 8 bytes.
        while (size - pos >= 12) {
            const std::uint64_t nameSize = At32(notes, pos), descSize = At32(notes, pos + 4);
            const std::uint32_t type = At32(notes, pos + 8);
            const std::uint64_t namePadded = (nameSize + 3) & ~std::uint64_t{3};
            const std::uint64_t descPadded = (descSize + 3) & ~std::uint64_t{3};
            pos += 12;
            // namePadded is subtracted only after the first test shows it fits, so neither
            // difference wraps; a note overrunning its region ends that region with false.
            if (namePadded > size - pos || descPadded > size - pos - namePadded)
                return false;
            const char* name = reinterpret_cast<const char*>(notes.data() + pos);
            const char* desc = name + namePadded;
            // The name is "FDO" with its NUL, four bytes. The first such note in a region decides
            // that region's result, even when its JSON holds no version.
            if (type == 0xCAFE1A7Eu && nameSize == 4 && std::memcmp(name, "FDO", 4) == 0) {
                std::string_view json(desc, descSize);
                json = BeforeNul(json);
                return JsonVersion(json).Find(version);
            }
            pos += namePadded + descPadded;
        }
        return false;
    }

    // Held by reference, so the ImageFile must outlive this object.
    const ImageFile& m_file;
    bool m_bigEndian = false;
    // Shared by the section and program-header passes, so a region listed in both is charged
    // twice.
    std::uint64_t m_noteBudget = MaxNoteBytes;
};

} // namespace

bool ReadElfPackageVersion(const ImageFile& file, std::string& version)
{
    return ElfImage(file).ReadVersion(version);
}

} // namespace lumo
