/*
 * Holds an INI file as a vector of classified lines: Parse splits the content and Classify tags
 * each line, and Serialise joins texts and endings back after the byte order mark, so an unedited
 * document reproduces its input byte for byte. Lookups go through FindSection and FindKey, both
 * case-insensitive and stopping at the first match; a section runs from its header to the next
 * header. Edits rebuild only the lines they touch, and lines they add take the file's first line
 * ending.
 */
#include "IniDocument.h"

#include "CodePage.h"
#include "FileIO.h"
#include "TextSupport.h"

#include <cerrno>
#include <cstdlib>

namespace lumo {

namespace {

// Only a leading ';' makes a comment; any other non-blank line not starting with '[' is a key, so
// "=v" gives an empty name and a line without '=' a key with hasValue false. rfind takes the last
// ']', so "[a]b]" names "a]b" and "[x] junk" names "x".
IniDocument::Line Classify(std::string text, std::string ending)
{
    IniDocument::Line line;
    line.text = std::move(text);
    line.ending = std::move(ending);
    std::string_view body = TrimBlanks(line.text);
    if (body.empty()) {
        line.kind = IniDocument::LineKind::Blank;
    } else if (body.front() == ';') {
        line.kind = IniDocument::LineKind::Comment;
    } else if (body.front() == '[') {
        std::size_t close = body.rfind(']');
        if (close == std::string_view::npos) {
            line.kind = IniDocument::LineKind::Other; // a broken header names nothing
        } else {
            line.kind = IniDocument::LineKind::Section;
            line.name = std::string(TrimBlanks(body.substr(1, close - 1)));
        }
    } else {
        line.kind = IniDocument::LineKind::Key;
        std::size_t equals = body.find('=');
        if (equals == std::string_view::npos) {
            line.name = std::string(body);
        } else {
            line.name = std::string(TrimBlanks(body.substr(0, equals)));
            line.value = std::string(TrimBlanks(body.substr(equals + 1)));
            line.hasValue = true;
        }
    }
    return line;
}

std::string HeaderText(std::string_view section)
{
    std::string text(1, '[');
    text.append(TrimBlanks(section));
    text.push_back(']');
    return text;
}

} // namespace

void IniDocument::Parse(std::string_view content)
{
    m_lines.clear();
    m_bom.clear();
    m_newline.assign(1, '\n');
    // The byte order mark is kept aside so that it is not part of the first line's text.
    if (content.substr(0, 3) == "\xEF\xBB\xBF") {
        m_bom = std::string(content.substr(0, 3));
        content.remove_prefix(3);
    }
    bool sawEnding = false;
    std::size_t pos = 0;
    // A lone "\r" or "\n" ends a line, and "\r\n" only when both bytes are present. Content ending
    // in a line ending yields no empty last line: "a\r\nb" gives "a" with "\r\n" and "b" with "",
    // and "a\n" gives one line.
    while (pos < content.size()) {
        std::size_t end = content.find_first_of("\r\n", pos);
        std::string ending;
        std::size_t next;
        if (end == std::string_view::npos) {
            end = content.size();
            next = end;
        } else if (content[end] == '\r' && end + 1 < content.size() && content[end + 1] == '\n') {
            ending = "\r\n";
            next = end + 2;
        } else {
            ending = std::string(1, content[end]);
            next = end + 1;
        }
        // The first ending found sets the style of added lines; without one it stays "\n".
        if (!sawEnding && !ending.empty()) {
            m_newline = ending;
            sawEnding = true;
        }
        m_lines.push_back(Classify(std::string(content.substr(pos, end - pos)), std::move(ending)));
        pos = next;
    }
}

std::string IniDocument::Serialise() const
{
    std::string out = m_bom;
    for (const Line& line : m_lines) {
        out += line.text;
        out += line.ending;
    }
    return out;
}

bool IniDocument::Load(const std::string& path)
{
    std::string content;
    if (!FileIO::ReadWholeFile(path, content)) {
        // Only a missing file reads as empty; a path with a NUL byte is refused even when errno is
        // ENOENT. On failure the current lines stay untouched, since Parse is not reached.
        if (errno != ENOENT || path.find('\0') != std::string::npos)
            return false;
        content.clear(); // a missing file reads as an empty one
    }
    Parse(content);
    return true;
}

bool IniDocument::Save(const std::string& path) const { return FileIO::ReplaceFile(path, Serialise()); }

std::size_t IniDocument::FindSection(std::string_view section) const
{
    section = TrimBlanks(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == LineKind::Section && EqualsNoCase(m_lines[i].name, section))
            return i;
    }
    return std::string::npos;
}

std::size_t IniDocument::SectionEnd(std::size_t header) const
{
    // Lines before the first header belong to no section, so key lookups never find them.
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != LineKind::Section)
        ++i;
    return i;
}

std::size_t IniDocument::SectionContentEnd(std::size_t header) const
{
    std::size_t end = SectionEnd(header);
    // Trailing blank lines are left out so that added keys land before the blank line separating
    // sections; the result never drops below header + 1.
    while (end > header + 1 && m_lines[end - 1].kind == LineKind::Blank)
        --end;
    return end;
}

std::size_t IniDocument::FindKey(std::size_t header, std::string_view key) const
{
    key = TrimBlanks(key);
    std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == LineKind::Key && EqualsNoCase(m_lines[i].name, key))
            return i;
    }
    return std::string::npos;
}

bool IniDocument::HasSection(std::string_view section) const
{
    return FindSection(section) != std::string::npos;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const
{
    std::size_t header = FindSection(section);
    if (header == std::string::npos)
        return std::nullopt;
    std::size_t index = FindKey(header, key);
    if (index == std::string::npos || !m_lines[index].hasValue)
        return std::nullopt;
    const std::string& value = m_lines[index].value;
    // One pair of quotes is stripped only when both ends have one: "\"a b\"" gives a b, while a
    // lone "\"" stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

std::vector<std::string> IniDocument::SectionNames() const
{
    std::vector<std::string> names;
    for (const Line& line : m_lines) {
        if (line.kind != LineKind::Section || line.name.empty())
            continue;
        bool seen = false;
        // Duplicates are dropped without regard to case, keeping the spelling seen first.
        for (const std::string& name : names)
            seen = seen || EqualsNoCase(name, line.name);
        if (!seen)
            names.push_back(line.name);
    }
    return names;
}

std::vector<std::string> IniDocument::KeyNames(std::string_view section) const
{
    std::vector<std::string> names;
    std::size_t header = FindSection(section);
    if (header == std::string::npos)
        return names;
    std::size_t end = SectionEnd(header);
    // Duplicate key names in the section are all listed.
    for (std::size_t i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == LineKind::Key && !m_lines[i].name.empty())
            names.push_back(m_lines[i].name);
    }
    return names;
}

IniDocument::Line IniDocument::MakeLine(std::string text) const
{
    return Classify(std::move(text), m_newline);
}

void IniDocument::EnsureLastLineEnded()
{
    // Without this, Serialise would join an unterminated last line and the first appended line
    // into one line.
    if (!m_lines.empty() && m_lines.back().ending.empty())
        m_lines.back().ending = m_newline;
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    // The key is trimmed for the new line's text; the value is written as given, and Classify
    // trims it only in the parsed value.
    std::string keyName(TrimBlanks(key));
    std::string text = keyName + "=" + std::string(value);
    std::size_t header = FindSection(section);
    if (header == std::string::npos) {
        EnsureLastLineEnded();
        m_lines.push_back(MakeLine(HeaderText(section)));
        m_lines.push_back(MakeLine(std::move(text)));
        return;
    }
    std::size_t index = FindKey(header, key);
    if (index != std::string::npos) {
        // Keep the key as the file spells it and the line's own ending.
        std::string ending = m_lines[index].ending;
        // The whole line is rebuilt from the stored name, so leading blanks or other text on the
        // old line are not kept.
        m_lines[index] = Classify(m_lines[index].name + "=" + std::string(value), ending);
        return;
    }
    // E.g. "[a]\nx=1\n\n[b]": SectionEnd is 3 and the content end 2, so y=2 goes in at 2, before
    // the blank line. For an empty section at - 1 is the header itself, which then gets an ending
    // so the new key starts its own line.
    std::size_t at = SectionContentEnd(header);
    if (m_lines[at - 1].ending.empty())
        m_lines[at - 1].ending = m_newline;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), MakeLine(std::move(text)));
}

bool IniDocument::RemoveKey(std::string_view section, std::string_view key)
{
    std::size_t header = FindSection(section);
    if (header == std::string::npos)
        return false;
    std::size_t index = FindKey(header, key);
    if (index == std::string::npos)
        return false;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool IniDocument::RemoveSection(std::string_view section)
{
    bool removed = false;
    // Each erase shifts the indices, so the search starts over after it; this removes every
    // section of the name, not just the first.
    for (std::size_t header = FindSection(section); header != std::string::npos;
         header = FindSection(section)) {
        std::size_t end = SectionEnd(header);
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(end));
        removed = true;
    }
    return removed;
}

void IniDocument::ReplaceSection(std::string_view section, const std::vector<std::string>& lines)
{
    // Each given text is classified and ends with the file's newline.
    std::vector<Line> body;
    body.reserve(lines.size());
    for (const std::string& text : lines)
        body.push_back(MakeLine(text));
    std::size_t header = FindSection(section);
    if (header == std::string::npos) {
        EnsureLastLineEnded();
        m_lines.push_back(MakeLine(HeaderText(section)));
        m_lines.insert(m_lines.end(), body.begin(), body.end());
        return;
    }
    // Trailing blank lines of the old section are kept, so the gap before the next section
    // survives; the header needs an ending because the new lines follow it. An empty list leaves
    // just the header.
    std::size_t end = SectionContentEnd(header);
    if (m_lines[header].ending.empty())
        m_lines[header].ending = m_newline;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header + 1),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(header + 1), body.begin(),
                   body.end());
}

} // namespace lumo
