// File versions: the input written to a file whose extension (.exe, .so or .dep) a selector byte
// picks, then read as a PE image, an ELF image or a .dep text.
#include "CFileSupport.h"
#include "FuzzSupport.h"
#include "LumoError.h"

#include <string>

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::InputReader in(data, size);
    std::uint8_t selector = in.Byte();
    std::string_view content = in.Rest();
    static const char* const kExtensions[] = {".exe", ".so", ".dep", ".dll"};
    const std::string file = fuzz::TempFolder() + "/image" + kExtensions[selector % 4];
    FUZZ_CHECK(fuzz::WriteFile(file, content), "cannot write the temporary file");

    VS_FIXEDFILEINFO info{};
    bool found = CFileSupport::ReadFileVersion(file, info);
    if (found && (selector % 4 == 0 || selector % 4 == 3)) // a PE image
        FUZZ_CHECK(info.dwSignature == VS_FIXEDFILEINFO::Signature || info.dwSignature == 0,
                   "version block with a foreign signature accepted");

    // The same bytes as a version text: four parts of at most 32767 each, or all zero.
    VS_FIXEDFILEINFO parsed{};
    std::string_view line = content.substr(0, content.find('\n'));
    CFileSupport::ParseVersion(line, parsed);
    FUZZ_CHECK(parsed.Major() <= 32767 && parsed.Minor() <= 32767 && parsed.Build() <= 32767 &&
                   parsed.Revision() <= 32767,
               "version part above 32767");
    try {
        std::int16_t order = CFileSupport::CompareVersion(line, info);
        FUZZ_CHECK(order >= -4 && order <= 4, "comparison outside -4..4");
    } catch (const LumoError& e) {
        FUZZ_CHECK(e.Number() == 13, "comparison raised something other than a type mismatch");
    }
    return 0;
}
