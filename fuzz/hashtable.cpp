// Hash table files: LoadFromDisk in the plain and the enciphered format, a save and reload of
// what was read, and the text encoding the plain format uses.
#include "FuzzSupport.h"
#include "HashTable.h"
#include "m_Mac64.h"

#include <cctype>
#include <set>
#include <string>

using namespace lumo;

namespace {

void CheckTable(const HashTable& table)
{
    if (table.Count() == 0)
        return;
    VariantArray keys = table.Keys();
    VariantArray values = table.Values();
    FUZZ_CHECK(keys.Size() == static_cast<std::size_t>(table.Count()), "key count differs from Count");
    FUZZ_CHECK(values.Size() == keys.Size(), "value count differs from key count");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < keys.Size(); ++i) {
        const Variant& key = keys.At(i);
        FUZZ_CHECK(key.IsText() && !key.Text().empty(), "empty or non-text key");
        FUZZ_CHECK(table.Exists(key.Text()), "listed key not found");
        FUZZ_CHECK(table.SlotOf(key.Text()) > 0, "listed key has no slot");
        std::string folded = key.Text();
        if (table.IgnoreCase())
            for (char& c : folded)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Case folding of bytes above 127 may join more keys; only plain ASCII ones are compared.
        bool ascii = true;
        for (unsigned char c : key.Text())
            ascii = ascii && c < 128;
        if (ascii)
            FUZZ_CHECK(seen.insert(folded).second, "key listed twice");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    std::uint8_t selector = in.Byte();
    std::string_view content = in.Rest();
    EHTFileFormats format = (selector & 1) ? hffBIN : hffCDF;

    const std::string file = fuzz::TempFolder() + "/table.dat";
    FUZZ_CHECK(fuzz::WriteFile(file, content), "cannot write the temporary file");

    HashTable table;
    table.SetIgnoreCase((selector & 2) != 0);
    if (selector & 4)
        table.SetSize(1 + (selector >> 4), 1, 1); // tiny sizes: long chains and many expansions
    if (selector & 8)
        table.CryptKey(std::string(content.substr(0, selector >> 5)));
    bool loaded = table.LoadFromDisk(file, format);
    CheckTable(table);

    // What was read saves and reads back. Plain fields cannot hold every text (separators, a
    // trailing CR LF of the last record), so only the text encoding must give back every entry.
    if (loaded && table.Count() > 0) {
        const std::string copy = fuzz::TempFolder() + "/copy.dat";
        Variant saved = table.SaveToDisk(copy, format);
        if (!saved.IsEmpty()) {
            // A zero byte the cipher cannot keep is refused; the text encoding keeps it out.
            FUZZ_CHECK(format == hffBIN && table.LastFileError().find("zero byte") != std::string::npos,
                       "saving a loaded table failed");
        } else {
            HashTable plain;
            plain.SetIgnoreCase(table.IgnoreCase());
            if (selector & 8)
                plain.CryptKey(std::string(content.substr(0, selector >> 5)));
            FUZZ_CHECK(plain.LoadFromDisk(copy, format), "saved table does not load");
            CheckTable(plain);
        }
        table.SetHashValues(true);
        saved = table.SaveToDisk(copy, format);
        FUZZ_CHECK(saved.IsEmpty(), "saving a loaded table with encoded fields failed");
        HashTable again;
        again.SetIgnoreCase(table.IgnoreCase());
        if (selector & 8)
            again.CryptKey(std::string(content.substr(0, selector >> 5)));
        FUZZ_CHECK(again.LoadFromDisk(copy, format), "saved table does not load");
        FUZZ_CHECK(again.Count() == table.Count(), "reloaded table has another count");
        VariantArray a = table.Keys();
        for (std::size_t i = 0; i < a.Size(); ++i) {
            FUZZ_CHECK(again.Exists(a.At(i).Text()), "saved key lost on reload");
            const Variant* before = table.Find(a.At(i).Text());
            const Variant* after = again.Find(a.At(i).Text());
            FUZZ_CHECK(before && after && *before == *after, "value changed on reload");
        }
    }

    // The plain format's text encoding: decoding any text is safe, and encoding then decoding gives
    // the text back.
    (void)m_Mac64::DecodeText(content);
    (void)m_Mac64::DecodeBytes({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    std::string encoded = m_Mac64::EncodeText(content);
    FUZZ_CHECK(m_Mac64::DecodeText(encoded) == content, "encoding does not decode to the same text");
    return 0;
}
