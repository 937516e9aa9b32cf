#include "CFileSupport.h"

#include "CodePage.h"
#include "ProgramFolder.h"
#include "TextSupport.h"
#include "LumoError.h"
#include "Variant.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace lumo {

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::string_view DropOneTrailingSeparator(std::string_view path)
{
    if (!path.empty() && IsSeparator(path.back()))
        path.remove_suffix(1);
    return path;
}

// ---------------------------------------------------------------------------------------------
// Windows and system folder stand-ins

std::mutex& FolderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& WindowsDirSetting()
{
    static std::string value;
    return value;
}

std::string& SystemDirSetting()
{
    static std::string value;
    return value;
}

std::string StandInFolder(const std::string& setting, const char* variable, const char* name)
{
    std::string folder = setting;
    if (folder.empty()) {
        if (const char* env = std::getenv(variable); env && env[0])
            folder = env;
    }
    if (folder.empty()) {
        std::string base = UserDataFolder();
        if (base.empty())
            return {};
        folder = base + "/" + name;
        if (!MakeFolders(folder))
            return {};
    }
    CFileSupport::AddTrailingSlash(folder);
    return folder;
}

// ---------------------------------------------------------------------------------------------
// Files in use

struct FileId {
    dev_t device;
    ino_t inode;
    std::string realPath;
};

bool SameFile(const char* procPath, const FileId& id)
{
    struct stat info {};
    return ::stat(procPath, &info) == 0 && info.st_dev == id.device && info.st_ino == id.inode;
}

bool MapsFile(const std::string& mapsPath, const FileId& id)
{
    std::ifstream maps(mapsPath);
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset major:minor inode path
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        unsigned major = 0, minor = 0;
        char perms[8] = {};
        int consumed = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %x:%x %llu %n", &start, &end, perms, &offset,
                        &major, &minor, &inode, &consumed) < 7)
            continue;
        if (inode == 0)
            continue;
        if (makedev(major, minor) == id.device && inode == id.inode)
            return true;
        // Stacked file systems show the inode of the lower layer; the path still tells.
        if (!id.realPath.empty() && consumed > 0 &&
            std::string_view(line).substr(static_cast<std::size_t>(consumed)) == id.realPath)
            return true;
    }
    return false;
}

bool ProcessUses(const std::string& pid, const FileId& id)
{
    std::string base = "/proc/" + pid;
    if (SameFile((base + "/exe").c_str(), id))
        return true;
    if (DIR* fds = ::opendir((base + "/fd").c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.')
                continue;
            if (SameFile((base + "/fd/" + entry->d_name).c_str(), id)) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found)
            return true;
    }
    return MapsFile(base + "/maps", id);
}

// ---------------------------------------------------------------------------------------------
// Reading images: every read is checked against the file's size.

class ImageFile {
public:
    explicit ImageFile(const std::string& path)
    {
        // Non-blocking, so that a FIFO in the file's place cannot hang the caller; it is refused.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat info {};
        if (m_fd >= 0 && ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode))
            m_size = static_cast<std::uint64_t>(info.st_size);
    }
    ~ImageFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    std::uint64_t Size() const { return m_size; }

    bool Read(std::uint64_t offset, void* out, std::uint64_t count) const
    {
        if (m_fd < 0 || offset > m_size || count > m_size - offset)
            return false;
        auto* bytes = static_cast<char*>(out);
        std::uint64_t done = 0;
        while (done < count) {
            ssize_t n = ::pread(m_fd, bytes + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::uint64_t>(n);
        }
        return true;
    }

    bool Read(std::uint64_t offset, std::vector<std::uint8_t>& out, std::uint64_t count) const
    {
        if (offset > m_size || count > m_size - offset)
            return false;
        out.resize(count);
        return Read(offset, out.data(), count);
    }

    template <typename T> bool ReadLE(std::uint64_t offset, T& value) const
    {
        std::uint8_t raw[sizeof(T)];
        if (!Read(offset, raw, sizeof(T)))
            return false;
        std::uint64_t result = 0;
        for (std::size_t i = sizeof(T); i-- > 0;)
            result = (result << 8) | raw[i];
        value = static_cast<T>(result);
        return true;
    }

    template <typename T> bool ReadBE(std::uint64_t offset, T& value) const
    {
        std::uint8_t raw[sizeof(T)];
        if (!Read(offset, raw, sizeof(T)))
            return false;
        std::uint64_t result = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            result = (result << 8) | raw[i];
        value = static_cast<T>(result);
        return true;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

std::uint32_t LE32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint16_t LE16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// PE images: the fixed file information of the version resource.
class PeImage {
public:
    explicit PeImage(const ImageFile& file) : m_file(file) {}

    bool ReadVersion(VS_FIXEDFILEINFO& info)
    {
        std::uint16_t mz = 0;
        std::uint32_t peOffset = 0, signature = 0;
        if (!m_file.ReadLE(0, mz) || mz != 0x5A4D || !m_file.ReadLE(0x3C, peOffset) ||
            !m_file.ReadLE(peOffset, signature) || signature != 0x00004550)
            return false;
        const std::uint64_t coff = std::uint64_t{peOffset} + 4;
        std::uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
        if (!m_file.ReadLE(coff + 2, sectionCount) || !m_file.ReadLE(coff + 16, optionalSize))
            return false;
        const std::uint64_t optional = coff + 20;
        if (!m_file.ReadLE(optional, magic))
            return false;
        std::uint64_t countField, directories;
        if (magic == 0x10B) {
            countField = 92;
            directories = 96;
        } else if (magic == 0x20B) {
            countField = 108;
            directories = 112;
        } else {
            return false;
        }
        std::uint32_t directoryCount = 0, resourceRva = 0;
        const std::uint64_t resourceEntry = directories + 2 * 8; // third directory: resources
        if (!m_file.ReadLE(optional + countField, directoryCount) || directoryCount < 3 ||
            resourceEntry + 8 > optionalSize || !m_file.ReadLE(optional + resourceEntry, resourceRva) ||
            resourceRva == 0)
            return false;
        // The section table is read once: every address lookup below scans it, and an image may
        // declare 65,535 sections.
        std::vector<std::uint8_t> table;
        if (!m_file.Read(optional + optionalSize, table, 40ull * sectionCount))
            return false; // a truncated image
        m_sections.resize(sectionCount);
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const std::uint8_t* header = table.data() + 40 * i;
            m_sections[i] = {LE32(header + 12), LE32(header + 16), LE32(header + 20)};
        }

        // Type RT_VERSION, then the first name, then the first language.
        std::uint32_t entry = 0;
        if (!FindEntry(resourceRva, 0, true, 16, entry) || !(entry & 0x80000000u))
            return false;
        if (!FindEntry(resourceRva, entry & 0x7FFFFFFFu, false, 0, entry) || !(entry & 0x80000000u))
            return false;
        if (!FindEntry(resourceRva, entry & 0x7FFFFFFFu, false, 0, entry) || (entry & 0x80000000u))
            return false;
        std::uint8_t dataEntry[16];
        if (!ReadRva(std::uint64_t{resourceRva} + entry, dataEntry, sizeof dataEntry))
            return false;
        const std::uint32_t dataRva = LE32(dataEntry), dataSize = LE32(dataEntry + 4);
        return ParseVersionInfo(dataRva, dataSize, info);
    }

private:
    // Reads `count` bytes at a relative virtual address that lies in one section's file data.
    bool ReadRva(std::uint64_t rva, void* out, std::uint64_t count) const
    {
        const Section* section = SectionOf(rva);
        if (!section)
            return false;
        const std::uint64_t delta = rva - section->address;
        if (count > section->rawSize - delta)
            return false;
        return m_file.Read(section->rawOffset + delta, out, count);
    }

    // The first section whose file data holds the address, or nullptr.
    struct Section {
        std::uint64_t address, rawSize, rawOffset;
    };
    const Section* SectionOf(std::uint64_t rva) const
    {
        for (const Section& section : m_sections) {
            if (rva >= section.address && rva - section.address < section.rawSize)
                return &section;
        }
        return nullptr;
    }

    // In the resource directory at `directory` (relative to the resource root): the entry with
    // the given id, or the first entry when byId is false. `entry` receives its OffsetToData.
    bool FindEntry(std::uint32_t root, std::uint32_t directory, bool byId, std::uint32_t id,
                   std::uint32_t& entry) const
    {
        std::uint8_t header[16];
        if (!ReadRva(std::uint64_t{root} + directory, header, sizeof header))
            return false;
        const std::uint64_t count = std::uint64_t{LE16(header + 12)} + LE16(header + 14);
        // The entries follow the header in the same section; those that lie past its data are
        // not read, and all that do are read at once.
        const std::uint64_t first = std::uint64_t{root} + directory + 16;
        const Section* section = SectionOf(first);
        if (!section)
            return false;
        const std::uint64_t room = (section->rawSize - (first - section->address)) / 8;
        std::vector<std::uint8_t> items;
        if (!m_file.Read(section->rawOffset + (first - section->address), items,
                         8 * std::min(count, room)))
            return false;
        for (std::size_t at = 0; at < items.size(); at += 8) {
            const std::uint32_t name = LE32(items.data() + at);
            if (!byId || (!(name & 0x80000000u) && name == id)) {
                entry = LE32(items.data() + at + 4);
                return true;
            }
        }
        return false;
    }

    bool ParseVersionInfo(std::uint32_t rva, std::uint32_t size, VS_FIXEDFILEINFO& info) const
    {
        // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding to 32 bits,
        // then the fixed record.
        static constexpr char Key[] = "VS_VERSION_INFO";
        constexpr std::uint64_t KeyBytes = sizeof Key * 2; // with its NUL, in UTF-16
        constexpr std::uint64_t ValueOffset = (6 + KeyBytes + 3) & ~std::uint64_t{3};
        constexpr std::uint64_t RecordSize = 13 * 4;
        if (size < ValueOffset + RecordSize)
            return false;
        std::uint8_t block[ValueOffset + RecordSize];
        if (!ReadRva(rva, block, sizeof block))
            return false;
        if (LE16(block) < sizeof block || LE16(block + 2) < RecordSize)
            return false;
        for (std::size_t i = 0; i < sizeof Key; ++i) {
            if (LE16(block + 6 + 2 * i) != static_cast<std::uint8_t>(Key[i]))
                return false;
        }
        const std::uint8_t* record = block + ValueOffset;
        if (LE32(record) != VS_FIXEDFILEINFO::Signature)
            return false;
        std::uint32_t fields[13];
        for (int i = 0; i < 13; ++i)
            fields[i] = LE32(record + 4 * i);
        info.dwSignature = fields[0];
        info.dwStrucVersion = fields[1];
        info.dwFileVersionMS = fields[2];
        info.dwFileVersionLS = fields[3];
        info.dwProductVersionMS = fields[4];
        info.dwProductVersionLS = fields[5];
        info.dwFileFlagsMask = fields[6];
        info.dwFileFlags = fields[7];
        info.dwFileOS = fields[8];
        info.dwFileType = fields[9];
        info.dwFileSubtype = fields[10];
        info.dwFileDateMS = fields[11];
        info.dwFileDateLS = fields[12];
        return true;
    }

    const ImageFile& m_file;
    std::vector<Section> m_sections;
};

// The "version" member of a JSON object, as text: its string value, or the text of a number.
class JsonVersion {
public:
    explicit JsonVersion(std::string_view text) : m_text(text) {}

    bool Find(std::string& version)
    {
        Blanks();
        if (!Take('{'))
            return false;
        Blanks();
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
            if (Take('}'))
                return m_found;
            if (!Take(','))
                return false;
        }
    }

private:
    static constexpr int MaxDepth = 64;

    char Peek() const { return m_pos < m_text.size() ? m_text[m_pos] : '\0'; }
    bool Take(char c)
    {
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
            for (std::uint32_t i = 0; i < sectionCount; ++i) {
                const std::uint64_t header = sectionOffset + std::uint64_t{sectionSize} * i;
                std::uint32_t type = 0;
                std::uint64_t offset = 0, size = 0;
                if (!Int(header + 4, type))
                    return false;
                if (type != 7) // SHT_NOTE
                    continue;
                if (!Word(header + (wide ? 24 : 16), wide, offset) ||
                    !Word(header + (wide ? 32 : 20), wide, size))
                    return false;
                if (FindInNotes(offset, size, version))
                    return true;
            }
        }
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
    static constexpr std::uint64_t MaxNotes = 1 << 20;
    // Note bytes examined per image in all: 65,535 headers may each name the same megabyte.
    static constexpr std::uint64_t MaxNoteBytes = 16 << 20;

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
    std::uint32_t At32(const std::vector<std::uint8_t>& data, std::size_t pos) const
    {
        const std::uint8_t* p = data.data() + pos;
        if (m_bigEndian)
            return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
        return LE32(p);
    }

    bool FindInNotes(std::uint64_t offset, std::uint64_t size, std::string& version)
    {
        if (size > MaxNotes || size > m_noteBudget)
            return false;
        m_noteBudget -= size;
        std::vector<std::uint8_t> notes;
        if (!m_file.Read(offset, notes, size))
            return false;
        std::uint64_t pos = 0;
        while (size - pos >= 12) {
            const std::uint64_t nameSize = At32(notes, pos), descSize = At32(notes, pos + 4);
            const std::uint32_t type = At32(notes, pos + 8);
            const std::uint64_t namePadded = (nameSize + 3) & ~std::uint64_t{3};
            const std::uint64_t descPadded = (descSize + 3) & ~std::uint64_t{3};
            pos += 12;
            if (namePadded > size - pos || descPadded > size - pos - namePadded)
                return false;
            const char* name = reinterpret_cast<const char*>(notes.data() + pos);
            const char* desc = name + namePadded;
            if (type == 0xCAFE1A7Eu && nameSize == 4 && std::memcmp(name, "FDO", 4) == 0) {
                std::string_view json(desc, descSize);
                json = json.substr(0, json.find('\0'));
                return JsonVersion(json).Find(version);
            }
            pos += namePadded + descPadded;
        }
        return false;
    }

    const ImageFile& m_file;
    bool m_bigEndian = false;
    std::uint64_t m_noteBudget = MaxNoteBytes;
};

// A number part of a version text, for comparison: 13 when it is no number.
double VersionPart(std::string_view part)
{
    double number = Variant(part).ToNumber();
    if (!std::isfinite(number))
        throw LumoError::TypeMismatch();
    return number;
}

} // namespace

std::string VS_FIXEDFILEINFO::FileVersionText() const
{
    return std::to_string(Major()) + "." + std::to_string(Minor()) + "." + std::to_string(Build()) +
           "." + std::to_string(Revision());
}

std::string CFileSupport::CreateTempFileName(std::string_view Prefix)
{
    std::string folder;
    if (const char* env = std::getenv("TMPDIR"); env && env[0])
        folder = env;
    else
        folder = "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string prefix = StripNull(Prefix);
    for (char& c : prefix) {
        if (IsSeparator(c))
            c = '_'; // the file stays in the temporary folder
    }
    std::string path = folder + (folder == "/" ? "" : "/") + prefix + "XXXXXX.tmp";
    int fd = ::mkstemps(path.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

std::string CFileSupport::GetShortPath(std::string_view Path)
{
    return std::string(Path);
}

std::string CFileSupport::StripNull(std::string_view Text)
{
    return std::string(Text.substr(0, Text.find('\0')));
}

std::string CFileSupport::GetFileTitle(std::string_view Path)
{
    // Separators are dropped first and colons after them, each up to its last occurrence, so the
    // title is whatever follows the last of any of them ("D:\\dir\\file:s" gives "s").
    std::size_t cut = Path.find_last_of("\\/:");
    return std::string(cut == std::string_view::npos ? Path : Path.substr(cut + 1));
}

std::string CFileSupport::GetFileExtension(std::string_view Path)
{
    for (std::size_t i = Path.size(); i-- > 0;) {
        if (Path[i] == '.')
            return std::string(Path.substr(i + 1));
        if (IsSeparator(Path[i]))
            return {};
    }
    return {};
}

void CFileSupport::SplitPath(std::string_view Path, std::string& Dir, std::string& Name)
{
    if (Path.empty())
        throw LumoError::InvalidProcedureCall();
    std::size_t separator = Path.find_last_of("\\/");
    if (separator != std::string_view::npos) {
        Dir = std::string(Path.substr(0, separator));
        Name = std::string(Path.substr(separator + 1));
        return;
    }
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE) {
            buffer.assign(1, '\0');
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    Dir = buffer.data();
    Name = std::string(Path);
}

std::string CFileSupport::GetFileName(std::string_view Path)
{
    std::string dir, name;
    SplitPath(Path, dir, name);
    return name;
}

std::string CFileSupport::GetParentPath(std::string_view Path)
{
    std::string dir, name;
    SplitPath(Path, dir, name);
    return dir;
}

std::string CFileSupport::StripQuotes(std::string_view Text)
{
    std::size_t first = Text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    Text = Text.substr(first, Text.find_last_not_of(' ') - first + 1);
    if (Text.size() >= 2 && Text.front() == '"' && Text.back() == '"')
        Text = Text.substr(1, Text.size() - 2);
    return std::string(Text);
}

bool CFileSupport::FileExists(std::string_view Path)
{
    std::string path(DropOneTrailingSeparator(StripQuotes(Path)));
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool isFile = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return isFile;
}

bool CFileSupport::IsFileInUse(std::string_view Path)
{
    std::string path(DropOneTrailingSeparator(StripQuotes(Path)));
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    // A file that we may not write is never reported in use: only a writer can be kept out.
    if (::access(path.c_str(), W_OK) != 0)
        return false;
    FileId id{info.st_dev, info.st_ino, {}};
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
        id.realPath = resolved;
        std::free(resolved);
    }
    const std::string self = std::to_string(::getpid());
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool inUse = false;
    while (const dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (name[0] < '0' || name[0] > '9' || self == name)
            continue;
        if (ProcessUses(name, id)) {
            inUse = true;
            break;
        }
    }
    ::closedir(proc);
    return inUse;
}

bool CFileSupport::DirectoryExists(std::string_view Path)
{
    std::string path(Path);
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string CFileSupport::GetWindowsDir()
{
    std::lock_guard lock(FolderMutex());
    return StandInFolder(WindowsDirSetting(), "LUMO_WINDOWS_DIR", "Windows");
}

std::string CFileSupport::GetSystemDir()
{
    std::lock_guard lock(FolderMutex());
    return StandInFolder(SystemDirSetting(), "LUMO_SYSTEM_DIR", "System");
}

void CFileSupport::SetWindowsDir(std::string_view Path)
{
    std::lock_guard lock(FolderMutex());
    WindowsDirSetting() = std::string(Path);
}

void CFileSupport::SetSystemDir(std::string_view Path)
{
    std::lock_guard lock(FolderMutex());
    SystemDirSetting() = std::string(Path);
}

void CFileSupport::AddTrailingSlash(std::string& Path)
{
    while (!Path.empty() && Path.back() == ' ')
        Path.pop_back();
    if (!Path.empty() && IsSeparator(Path.back()))
        return;
    // Keep to the separator the path already uses.
    std::size_t last = Path.find_last_of("\\/");
    Path += last == std::string::npos ? '/' : Path[last];
}

void CFileSupport::RemoveTrailingSlash(std::string& Path)
{
    if (!Path.empty() && IsSeparator(Path.back()))
        Path.pop_back();
}

bool CFileSupport::ReadFileVersion(std::string_view Path, VS_FIXEDFILEINFO& Info)
{
    const std::string path(Path);
    if (path.find('\0') == std::string::npos) {
        ImageFile file(path);
        VS_FIXEDFILEINFO found;
        if (PeImage(file).ReadVersion(found)) {
            Info = found;
            return true;
        }
        std::string version;
        if (ElfImage(file).ReadVersion(version)) {
            Info = VS_FIXEDFILEINFO{};
            Info.dwSignature = VS_FIXEDFILEINFO::Signature;
            Info.dwStrucVersion = 0x00010000;
            ParseVersion(version, Info);
            Info.dwProductVersionMS = Info.dwFileVersionMS;
            Info.dwProductVersionLS = Info.dwFileVersionLS;
            return true;
        }
    }
    if (UpperCase(GetFileExtension(Path)) == "DEP")
        return ReadDepFileVersion(Path, Info);
    return false;
}

bool CFileSupport::ReadDepFileVersion(std::string_view Path, VS_FIXEDFILEINFO& Info)
{
    Info.SetMajor(32767);
    const std::string path(Path);
    if (path.find('\0') != std::string::npos)
        return false; // the system would open another file
    // Non-blocking, so that a FIFO in the file's place cannot hang the caller; it is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    std::FILE* in = nullptr;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !(in = ::fdopen(fd, "rb"))) {
        ::close(fd);
        return false;
    }
    bool found = false;
    char* raw = nullptr;
    std::size_t capacity = 0;
    for (ssize_t n; !found && (n = ::getline(&raw, &capacity, in)) >= 0;) {
        const std::string_view line(raw, static_cast<std::size_t>(n));
        if (StartsWithNoCase(line, "Version=")) {
            ParseVersion(line.substr(8), Info); // the line end stops the last part's digits
            found = true;
        }
    }
    std::free(raw);
    std::fclose(in);
    return found;
}

void CFileSupport::ParseVersion(std::string_view Text, VS_FIXEDFILEINFO& Info)
{
    std::uint16_t parts[4] = {0, 0, 0, 0};
    bool overflow = false;
    std::size_t start = 0;
    for (int i = 0; i < 4 && start <= Text.size(); ++i) {
        std::size_t dot = i < 3 ? Text.find('.', start) : std::string_view::npos;
        std::string_view part = Text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        std::size_t pos = part.find_first_not_of(" \t");
        std::uint32_t value = 0;
        for (; pos < part.size() && part[pos] >= '0' && part[pos] <= '9'; ++pos) {
            value = value * 10 + static_cast<std::uint32_t>(part[pos] - '0');
            if (value > 32767) {
                overflow = true;
                break;
            }
        }
        parts[i] = static_cast<std::uint16_t>(value);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    if (overflow)
        Info.SetFileVersion(0, 0, 0, 0);
    else
        Info.SetFileVersion(parts[0], parts[1], parts[2], parts[3]);
}

std::int16_t CFileSupport::CompareVersion(std::string_view VersionText, const VS_FIXEDFILEINFO& Info)
{
    const std::vector<std::string_view> parts = SplitText(VersionText, '.');
    if (parts.size() != 4)
        return 0;
    const double mine[4] = {double(Info.Major()), double(Info.Minor()), double(Info.Build()),
                            double(Info.Revision())};
    for (int i = 0; i < 4; ++i) {
        double theirs = VersionPart(parts[static_cast<std::size_t>(i)]);
        if (theirs > mine[i])
            return static_cast<std::int16_t>(i + 1);
        if (theirs < mine[i])
            return static_cast<std::int16_t>(-(i + 1));
    }
    return 0;
}

} // namespace lumo
