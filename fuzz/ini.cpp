// INI files: the document model, the private-profile reads with buffers of every size, the ini
// module's reads, and a write that must read back.
#include "FuzzSupport.h"
#include "IniDocument.h"
#include "LumoError.h"
#include "PrivateProfile.h"
#include "ini.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace lumo;

namespace {

// Splits a NUL-separated list as the private-profile calls return it.
std::vector<std::string> SplitList(const std::vector<char>& buffer, std::uint32_t count)
{
    std::vector<std::string> names;
    std::string current;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (buffer[i] == '\0') {
            names.push_back(current);
            current.clear();
        } else {
            current += buffer[i];
        }
    }
    return names;
}

std::uint32_t ReadInto(std::vector<char>& buffer, OptionalText section, OptionalText key,
                       const std::string& file)
{
    std::fill(buffer.begin(), buffer.end(), '\x7F');
    std::uint32_t n = GetPrivateProfileString(section, key, std::string_view("dflt"), buffer.data(),
                                              static_cast<std::uint32_t>(buffer.size()), file);
    if (!buffer.empty()) {
        FUZZ_CHECK(n < buffer.size(), "result count does not leave room for the NUL");
        FUZZ_CHECK(buffer[n] == '\0', "result not NUL-terminated");
        // A list's last name keeps its NUL unless the list was cut to fit.
        if ((!section || !key) && n > 0 && n + 2 != buffer.size())
            FUZZ_CHECK(buffer[n - 1] == '\0', "list not ended by a NUL after its last name");
    } else {
        FUZZ_CHECK(n == 0, "a zero-size buffer received characters");
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    std::uint8_t bufferSize = in.Byte();
    std::string newSection(in.Piece('\n'));
    std::string newKey(in.Piece('\n'));
    std::string newValue(in.Piece('\n'));
    std::string content(in.Rest());

    IniDocument document(content);
    FUZZ_CHECK(document.Serialise() == content, "parse and write changed the text");

    const std::string file = fuzz::TempFolder() + "/profile.ini";
    FUZZ_CHECK(fuzz::WriteFile(file, content), "cannot write the temporary file");

    // Buffers as small as the input asks and one that holds everything.
    std::vector<char> small(bufferSize);
    std::vector<char> large(content.size() + 16);
    ReadInto(small, std::nullopt, std::nullopt, file);
    std::uint32_t n = ReadInto(large, std::nullopt, std::nullopt, file);
    std::vector<std::string> sections = SplitList(large, n);
    // A name holding a NUL cannot be told apart in a NUL-separated list.
    if (content.find('\0') == std::string::npos)
        FUZZ_CHECK(sections == document.SectionNames(), "section list differs from the document's");
    for (const std::string& section : sections) {
        ReadInto(small, section, std::nullopt, file);
        std::vector<char> keysBuffer(content.size() + 16);
        std::uint32_t k = ReadInto(keysBuffer, section, std::nullopt, file);
        for (const std::string& key : SplitList(keysBuffer, k)) {
            ReadInto(small, section, key, file);
            std::vector<char> valueBuffer(content.size() + 16);
            std::uint32_t v = ReadInto(valueBuffer, section, key, file);
            std::optional<std::string> value = document.Value(section, key);
            if (value)
                FUZZ_CHECK(TrimAtNull(std::string_view(valueBuffer.data(), v)) == TrimAtNull(*value),
                           "private-profile value differs from the document's");
        }
        (void)ReadIniKeys(section, file);
        try {
            (void)ReadIniArray(section, newKey, file);
        } catch (const LumoError& e) {
            FUZZ_CHECK(e.Number() == 13 || e.Number() == 6, "unexpected error number from a list read");
        }
    }
    (void)ReadIniSections(file);
    (void)ReadIniString(newSection, newKey, "dflt", file);

    // A write either reads back as given or is refused and leaves the file alone.
    if (WritePrivateProfileString(newSection, newKey, newValue, file)) {
        std::vector<char> back(newValue.size() + 16);
        std::uint32_t b = GetPrivateProfileString(newSection, newKey, std::string_view("\x01"),
                                                  back.data(), static_cast<std::uint32_t>(back.size()), file);
        std::string expected = newValue;
        // Blanks around a value are not part of it when it is read.
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!expected.empty() && blank(expected.back()))
            expected.pop_back();
        while (!expected.empty() && blank(expected.front()))
            expected.erase(expected.begin());
        if (expected.size() >= 2 && expected.front() == '"' && expected.back() == '"')
            expected = expected.substr(1, expected.size() - 2);
        FUZZ_CHECK(std::string(back.data(), b) == expected, "written value does not read back");
        IniDocument after;
        FUZZ_CHECK(after.Load(file), "written file does not load");
    } else {
        IniDocument after;
        FUZZ_CHECK(after.Load(file) && after.Serialise() == content, "refused write changed the file");
    }
    return 0;
}
