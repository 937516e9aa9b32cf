/*
 * Gives each test its own new folder, made by mkdtemp under the system temporary folder, with
 * helpers to build paths in it and to write or read whole files as raw bytes. The folder and
 * everything in it are removed when the object is destroyed.
 */
#pragma once
// A fresh folder under the temporary folder, removed with its content at the end of the test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace lumo::test {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumo-common-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so it needs the writable buffer of
        // `pattern`; if it fails, m_path stays empty.
        if (char* made = ::mkdtemp(pattern.data()))
            m_path = made;
    }
    ~TempFolder()
    {
        // The error_code overload of remove_all reports failures there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would make two objects that each remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace lumo::test
