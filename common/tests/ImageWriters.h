/*
 * ImageBuffer grows a byte vector on demand and writes integers of any width at any offset in the
 * chosen byte order, so header fields can be filled in before or after the data they describe.
 * MakePeImage builds the resource section and the fixed version block in separate buffers, then
 * lays the headers, section table and sections into a third. MakeElfImage writes the header,
 * appends the notes, and then fills in the offsets and sizes that depend on them. PeOptions and
 * ElfOptions choose the layout, and PackageNote wraps JSON as the note the version reader looks
 * for.
 */
#pragma once
// Small writers of executable images with version data, so that the version tests make their own
// fixtures: a PE image (32 or 64 bit) with a version resource, and an ELF image (32 or 64 bit,
// either byte order) with note sections and segments.
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::test {

class ImageBuffer {
public:
    std::vector<std::uint8_t> bytes;
    // Byte order used by Put and Add; AddText copies text bytes as they are.
    bool bigEndian = false;

    std::size_t Size() const { return bytes.size(); }
    // Only grows the buffer, filling with zeros; it never shrinks it.
    void Pad(std::size_t size)
    {
        if (bytes.size() < size)
            bytes.resize(size, 0);
    }
    // Rounds the size up to a multiple of alignment: size 13 with alignment 4 pads to 16, and an
    // aligned size stays as it is.
    void Align(std::size_t alignment) { Pad((bytes.size() + alignment - 1) / alignment * alignment); }
    // Writes the low width bytes of value, growing the buffer first if the field reaches past its
    // end. Little-endian Put(0, 0x5A4D, 2) stores 0x4D, then 0x5A.
    void Put(std::size_t offset, std::uint64_t value, int width)
    {
        Pad(offset + static_cast<std::size_t>(width));
        for (int i = 0; i < width; ++i) {
            int shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
            bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> shift);
        }
    }
    void Add(std::uint64_t value, int width) { Put(bytes.size(), value, width); }
    void AddText(const std::string& text) { bytes.insert(bytes.end(), text.begin(), text.end()); }
};

struct PeOptions {
    bool wide = false;                // PE32+ instead of PE32
    // Four 16-bit parts, packed two per 32-bit word in the fixed record, major and minor in the
    // high word.
    std::uint16_t version[4] = {6, 4, 2, 17};
    std::uint16_t product[4] = {6, 4, 0, 0};
    bool namedEntryFirst = false;     // a named resource type before RT_VERSION
    bool otherTypeFirst = false;      // an RT_ICON entry before RT_VERSION
    bool codeSectionFirst = false;    // a .text section before .rsrc
    bool withVersion = true;          // RT_VERSION present at all
};

// A PE image that ends exactly where its version resource ends.
inline std::vector<std::uint8_t> MakePeImage(const PeOptions& options)
{
    // RVAs inside the resource section are computed as ResourceRva plus an offset within that
    // section.
    constexpr std::uint32_t ResourceRva = 0x2000, CodeRva = 0x1000;
    // The resource section: three directory levels, one data entry, the VS_VERSIONINFO block.
    ImageBuffer rsrc;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rootEntries; // name/id, offset
    // Offsets within the resource section. The root directory with up to three entries ends by
    // 0x28, before the first subdirectory at 0x30, and everything up to the decoy entry ends by
    // 0x98, before the block at 0xA0.
    const std::uint32_t versionTypeDir = 0x30, nameDir = 0x48, dataEntry = 0x60, nameString = 0x70,
                        namedTypeDir = 0x78, decoyEntry = 0x90, block = 0xA0;
    if (options.namedEntryFirst)
        rootEntries.push_back({0x80000000u | nameString, 0x80000000u | namedTypeDir});
    if (options.otherTypeFirst)
        rootEntries.push_back({3, 0x80000000u | namedTypeDir});
    if (options.withVersion)
        rootEntries.push_back({16, 0x80000000u | versionTypeDir});
    std::uint16_t named = options.namedEntryFirst ? 1 : 0;
    // Named entries come first in the entry list. Their count goes at offset 12 and the id count
    // at 14.
    rsrc.Put(12, named, 2);
    rsrc.Put(14, rootEntries.size() - named, 2);
    for (std::size_t i = 0; i < rootEntries.size(); ++i) {
        rsrc.Put(16 + 8 * i, rootEntries[i].first, 4);
        rsrc.Put(20 + 8 * i, rootEntries[i].second, 4);
    }
    // Type directory (RT_VERSION) -> name 1 -> language 0x409 -> data entry.
    rsrc.Put(versionTypeDir + 14, 1, 2);
    rsrc.Put(versionTypeDir + 16, 1, 4);
    rsrc.Put(versionTypeDir + 20, 0x80000000u | nameDir, 4);
    rsrc.Put(nameDir + 14, 1, 2);
    rsrc.Put(nameDir + 16, 0x409, 4);
    rsrc.Put(nameDir + 20, dataEntry, 4);
    // A decoy directory for the other types, leading to a data entry that is not a version.
    rsrc.Put(namedTypeDir + 14, 1, 2);
    rsrc.Put(namedTypeDir + 16, 1, 4);
    rsrc.Put(namedTypeDir + 20, decoyEntry, 4);
    // The decoy data entry points at the 6 bytes of the name string, so a reader that followed it
    // would get data that is not a version block.
    rsrc.Put(decoyEntry, ResourceRva + nameString, 4);
    rsrc.Put(decoyEntry + 4, 6, 4);
    rsrc.Put(nameString, 2, 2); // length-prefixed UTF-16 name "XY"
    rsrc.Put(nameString + 2, 'X', 2);
    rsrc.Put(nameString + 4, 'Y', 2);

    ImageBuffer info;
    info.Add(0, 2);  // wLength, set below
    // 52 is the size of the fixed record: thirteen 4-byte words.
    info.Add(52, 2); // wValueLength
    info.Add(0, 2);  // wType
    for (char c : std::string("VS_VERSION_INFO"))
        info.Add(static_cast<std::uint8_t>(c), 2);
    info.Add(0, 2);
    info.Align(4);
    // Thirteen words: the record signature, structure version, the file and product version pairs,
    // flags mask and flags, file OS and type, subtype and two date words.
    const std::uint32_t fields[13] = {
        0xFEEF04BDu, 0x00010000u,
        std::uint32_t{options.version[0]} << 16 | options.version[1],
        std::uint32_t{options.version[2]} << 16 | options.version[3],
        std::uint32_t{options.product[0]} << 16 | options.product[1],
        std::uint32_t{options.product[2]} << 16 | options.product[3],
        0x3F, 0, 0x40004, 1, 0, 0, 0};
    for (std::uint32_t field : fields)
        info.Add(field, 4);
    // wLength covers the whole block: 6 header bytes plus 32 key bytes make 38, aligned to 40,
    // plus the 52-byte record gives 92.
    info.Put(0, info.Size(), 2);

    // The data entry holds the block's RVA, not a file offset; the reader must map it through the
    // section table.
    rsrc.Put(dataEntry, ResourceRva + block, 4);
    rsrc.Put(dataEntry + 4, info.Size(), 4);
    // The section ends at 0x98 after the decoy entry, so this pads it to 0xA0 before the block is
    // appended.
    rsrc.bytes.resize(block);
    rsrc.bytes.insert(rsrc.bytes.end(), info.bytes.begin(), info.bytes.end());

    ImageBuffer image;
    const std::uint32_t peOffset = 0x80;
    image.Put(0, 0x5A4D, 2);
    image.Put(0x3C, peOffset, 4);
    image.Put(peOffset, 0x00004550, 4);
    const std::size_t coff = peOffset + 4;
    // The .text section comes first only when requested, making the reader look past it to find
    // .rsrc.
    const std::uint16_t sectionCount = options.codeSectionFirst ? 2 : 1;
    const std::uint16_t optionalSize = options.wide ? 240 : 224;
    image.Put(coff, options.wide ? 0x8664 : 0x14C, 2);
    image.Put(coff + 2, sectionCount, 2);
    image.Put(coff + 16, optionalSize, 2);
    image.Put(coff + 18, 0x0102, 2);
    const std::size_t optional = coff + 20;
    image.Put(optional, options.wide ? 0x20B : 0x10B, 2);
    // The count of data directories sits at 92 in PE32 and at 108 in PE32+. The directories follow
    // it, and the resource entry is the third one, 16 bytes in.
    image.Put(optional + (options.wide ? 108 : 92), 16, 4);
    const std::size_t directories = optional + (options.wide ? 112 : 96);
    image.Put(directories + 16, ResourceRva, 4);
    image.Put(directories + 20, rsrc.Size(), 4);

    // The section table follows the optional header. It ends by 0x1D8 even with two 40-byte
    // entries after the 240-byte PE32+ header, before the first raw data at 0x200.
    std::size_t section = optional + optionalSize;
    const std::uint32_t codeOffset = 0x200, codeSize = 0x20;
    const std::uint32_t rsrcOffset = options.codeSectionFirst ? 0x400 : 0x200;
    auto putSection = [&](const char* name, std::uint32_t rva, std::uint32_t size, std::uint32_t offset) {
        for (int i = 0; name[i]; ++i)
            image.Put(section + static_cast<std::size_t>(i), static_cast<std::uint8_t>(name[i]), 1);
        image.Put(section + 8, size, 4);
        image.Put(section + 12, rva, 4);
        // The raw size equals the virtual size, so the whole section is backed by file data.
        image.Put(section + 16, size, 4);
        image.Put(section + 20, offset, 4);
        section += 40;
    };
    if (options.codeSectionFirst)
        putSection(".text", CodeRva, codeSize, codeOffset);
    putSection(".rsrc", ResourceRva, static_cast<std::uint32_t>(rsrc.Size()), rsrcOffset);
    if (options.codeSectionFirst) {
        image.Pad(codeOffset);
        for (std::uint32_t i = 0; i < codeSize; ++i)
            image.Add(0xC3, 1);
    }
    // Code, when present, ends at 0x220, so padding to rsrcOffset and trimming to it place the
    // resource bytes exactly there, with nothing after them.
    image.Pad(rsrcOffset);
    image.bytes.resize(rsrcOffset);
    image.bytes.insert(image.bytes.end(), rsrc.bytes.begin(), rsrc.bytes.end());
    return image.bytes;
}

struct ElfNote {
    std::string owner; // without the NUL
    std::uint32_t type = 0;
    std::string desc;
};

struct ElfOptions {
    bool wide = true;
    bool bigEndian = false;
    bool sections = true; // note sections and the section header table
    bool segments = true; // PT_NOTE program headers
    std::vector<ElfNote> notes;
};

inline ElfNote PackageNote(const std::string& json)
{
    // Owner FDO with type 0xCAFE1A7E and a NUL-terminated JSON description is the form the reader
    // accepts; the WrongOwner and WrongType rows change one of the two.
    return {"FDO", 0xCAFE1A7Eu, json + std::string(1, '\0')};
}

// Header, program headers, the notes, then the section header table last.
inline std::vector<std::uint8_t> MakeElfImage(const ElfOptions& options)
{
    ImageBuffer image;
    image.bigEndian = options.bigEndian;
    const bool w = options.wide;
    // The header, program header and section header sizes for 64-bit and 32-bit classes.
    const std::size_t headerSize = w ? 64 : 52, phSize = w ? 56 : 32, shSize = w ? 64 : 40;
    const std::size_t phCount = options.segments ? 1 : 0;
    image.Pad(headerSize);
    image.bytes[0] = 0x7F;
    image.bytes[1] = 'E';
    image.bytes[2] = 'L';
    image.bytes[3] = 'F';
    image.bytes[4] = w ? 2 : 1;
    image.bytes[5] = options.bigEndian ? 2 : 1;
    image.bytes[6] = 1;
    image.Put(16, 2, 2);                  // ET_EXEC
    image.Put(18, w ? 62 : 3, 2);         // machine
    image.Put(20, 1, 4);                  // version
    // e_phoff is the header size when a program header exists and 0 otherwise.
    image.Put(w ? 32 : 28, phCount ? headerSize : 0, w ? 8 : 4);
    image.Put(w ? 52 : 40, headerSize, 2);
    image.Put(w ? 54 : 42, phSize, 2);
    image.Put(w ? 56 : 44, phCount, 2);
    image.Put(w ? 58 : 46, shSize, 2);

    const std::size_t notesOffset = headerSize + phSize * phCount;
    image.Pad(notesOffset);
    for (const ElfNote& note : options.notes) {
        // namesz counts the NUL and descsz does not, and both fields are padded to 4 bytes. For
        // example, owner FDO gives namesz 4 and no padding.
        image.Add(note.owner.size() + 1, 4);
        image.Add(note.desc.size(), 4);
        image.Add(note.type, 4);
        image.AddText(note.owner);
        image.Add(0, 1);
        image.Align(4);
        image.AddText(note.desc);
        image.Align(4);
    }
    // The notes run from notesOffset to the current end, so one size serves both the segment and
    // the section.
    const std::size_t notesSize = image.Size() - notesOffset;
    if (phCount) {
        const std::size_t ph = headerSize;
        image.Put(ph, 4, 4); // PT_NOTE
        image.Put(ph + (w ? 8 : 4), notesOffset, w ? 8 : 4);
        image.Put(ph + (w ? 32 : 16), notesSize, w ? 8 : 4);
        // File and memory sizes are both the notes size, and the alignment field is 4.
        image.Put(ph + (w ? 40 : 20), notesSize, w ? 8 : 4);
        image.Put(ph + (w ? 48 : 28), 4, w ? 8 : 4);
    }
    if (options.sections) {
        // The section table is aligned to 8 and written after the notes, and its offset is then
        // stored into e_shoff.
        image.Align(8);
        const std::size_t table = image.Size();
        image.Put(w ? 40 : 32, table, w ? 8 : 4);
        image.Put(w ? 60 : 48, 2, 2); // null section and the note section
        image.Pad(table + 2 * shSize);
        const std::size_t note = table + shSize;
        image.Put(note + 4, 7, 4); // SHT_NOTE
        // The note section points at the same bytes as the PT_NOTE segment, so both paths lead the
        // reader to the same notes.
        image.Put(note + (w ? 24 : 16), notesOffset, w ? 8 : 4);
        image.Put(note + (w ? 32 : 20), notesSize, w ? 8 : 4);
    }
    return image.bytes;
}

} // namespace lumo::test
