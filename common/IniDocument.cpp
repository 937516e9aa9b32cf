#include "IniDocument.h"

#include "CodePage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

constexpr std::string_view Blanks = " \t";

std::string_view Trim(std::string_view text)
{
    std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

IniDocument::Line Classify(std::string text, std::string ending)
{
    IniDocument::Line line;
    line.text = std::move(text);
    line.ending = std::move(ending);
    std::string_view body = Trim(line.text);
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
            line.name = std::string(Trim(body.substr(1, close - 1)));
        }
    } else {
        line.kind = IniDocument::LineKind::Key;
        std::size_t equals = body.find('=');
        if (equals == std::string_view::npos) {
            line.name = std::string(body);
        } else {
            line.name = std::string(Trim(body.substr(0, equals)));
            line.value = std::string(Trim(body.substr(equals + 1)));
            line.hasValue = true;
        }
    }
    return line;
}

std::string HeaderText(std::string_view section)
{
    std::string text(1, '[');
    text.append(Trim(section));
    text.push_back(']');
    return text;
}

// The umask of this process, read without changing it (other threads may be creating files).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string field;
    while (status >> field) {
        if (field == "Umask:") {
            std::string value;
            status >> value;
            return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8));
        }
    }
    return 022;
}

bool WriteAll(int fd, const std::string& content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void IniDocument::Parse(std::string_view content)
{
    m_lines.clear();
    m_bom.clear();
    m_newline.assign(1, '\n');
    if (content.substr(0, 3) == "\xEF\xBB\xBF") {
        m_bom = std::string(content.substr(0, 3));
        content.remove_prefix(3);
    }
    bool sawEnding = false;
    std::size_t pos = 0;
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
    if (path.find('\0') != std::string::npos)
        return false; // the system would open another file
    // Non-blocking, so that a FIFO in the file's place cannot hang the caller; only a regular file
    // is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) {
            Parse({});
            return true;
        }
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    Parse(content);
    return true;
}

bool IniDocument::Save(const std::string& path) const
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    std::string target = path;
    struct stat linkInfo {};
    if (::lstat(path.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        // Replace the file the link points to, not the link.
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && (!S_ISREG(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return false; // a read-only file stays as it is, although the rename could replace it

    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + base + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return false;
    mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~CurrentUmask());
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, Serialise()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::size_t IniDocument::FindSection(std::string_view section) const
{
    section = Trim(section);
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == LineKind::Section && EqualsNoCase(m_lines[i].name, section))
            return i;
    }
    return std::string::npos;
}

std::size_t IniDocument::SectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != LineKind::Section)
        ++i;
    return i;
}

std::size_t IniDocument::SectionContentEnd(std::size_t header) const
{
    std::size_t end = SectionEnd(header);
    while (end > header + 1 && m_lines[end - 1].kind == LineKind::Blank)
        --end;
    return end;
}

std::size_t IniDocument::FindKey(std::size_t header, std::string_view key) const
{
    key = Trim(key);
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
    if (!m_lines.empty() && m_lines.back().ending.empty())
        m_lines.back().ending = m_newline;
}

void IniDocument::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    std::string keyName(Trim(key));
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
        m_lines[index] = Classify(m_lines[index].name + "=" + std::string(value), ending);
        return;
    }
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
    std::size_t end = SectionContentEnd(header);
    if (m_lines[header].ending.empty())
        m_lines[header].ending = m_newline;
    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(header + 1),
                  m_lines.begin() + static_cast<std::ptrdiff_t>(end));
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(header + 1), body.begin(),
                   body.end());
}

} // namespace lumo
