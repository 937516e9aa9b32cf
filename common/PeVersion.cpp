#include "PeVersion.h"

#include <vector>

namespace lumo {

namespace {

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

} // namespace

bool ReadPeVersion(const ImageFile& file, VS_FIXEDFILEINFO& info)
{
    return PeImage(file).ReadVersion(info);
}

} // namespace lumo
