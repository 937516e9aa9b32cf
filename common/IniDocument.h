#pragma once
// An INI file as a list of lines that knows which lines are section headers, keys and comments.
// Edits touch only the lines they concern, so writing back keeps every unrelated line, comment,
// blank line and line ending as it was.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class IniDocument {
public:
    enum class LineKind { Other, Blank, Comment, Section, Key };

    struct Line {
        std::string text;   // the line without its ending
        std::string ending; // "\n", "\r\n", "\r" or "" for a last line without one
        LineKind kind = LineKind::Other;
        std::string name;  // section or key name, trimmed
        std::string value; // key value, trimmed, quotes kept
        bool hasValue = false; // a key line with "=" (a bare name reads as missing)
    };

    IniDocument() = default;
    explicit IniDocument(std::string_view content) { Parse(content); }

    void Parse(std::string_view content);
    std::string Serialise() const;

    // Loads a file; a missing file gives an empty document and true, an unreadable one (or
    // anything but a regular file: a folder, a FIFO) false.
    bool Load(const std::string& path);
    // Writes the document atomically: a temporary file in the same folder, then rename. Keeps the
    // mode of an existing file and writes through a symbolic link to its target.
    bool Save(const std::string& path) const;

    // The value of the first matching key in the first matching section, with one pair of
    // surrounding double quotes removed; nullopt when the section or the key is missing.
    std::optional<std::string> Value(std::string_view section, std::string_view key) const;
    // Every non-empty section name, once (in order of first appearance).
    std::vector<std::string> SectionNames() const;
    // The key names of the first matching section (a line without "=" counts as a key; empty
    // names are left out).
    std::vector<std::string> KeyNames(std::string_view section) const;
    bool HasSection(std::string_view section) const;

    // Replaces the value of the first matching key in place or adds the key at the end of the
    // section (after its last non-blank line), adding the section at the end when it is missing.
    void SetValue(std::string_view section, std::string_view key, std::string_view value);
    // Removes the first matching key of the first matching section; false when there was none.
    bool RemoveKey(std::string_view section, std::string_view key);
    // Removes every section with this name, its header and its lines; false when there was none.
    bool RemoveSection(std::string_view section);
    // Replaces the lines of the first matching section with the given lines (added at the end when
    // the section is missing).
    void ReplaceSection(std::string_view section, const std::vector<std::string>& lines);

    const std::vector<Line>& Lines() const { return m_lines; }

private:
    // Index of the header of the first matching section, or npos.
    std::size_t FindSection(std::string_view section) const;
    // One past the last line of the section whose header is at `header`.
    std::size_t SectionEnd(std::size_t header) const;
    // One past the last non-blank line of that section.
    std::size_t SectionContentEnd(std::size_t header) const;
    std::size_t FindKey(std::size_t header, std::string_view key) const;
    Line MakeLine(std::string text) const;
    void EnsureLastLineEnded();

    std::vector<Line> m_lines;
    std::string m_bom;             // a UTF-8 byte order mark found at the start, written back
    std::string m_newline = "\n"; // ending for new lines: the file's own when it has one
};

} // namespace lumo
