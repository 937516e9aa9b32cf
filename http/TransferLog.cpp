/*
 * Appends time-stamped records to a log file in the program data folder, and hides Set-Cookie
 * values in response text that may arrive in pieces. SetCookieHider keeps its state between calls
 * to Filter, so a header name split across two pieces is still recognised. Flush gives back
 * whatever the filter still holds at the end of the text.
 */
#include "TransferLog.h"

#include "CodePage.h"
#include "LumoError.h"
#include "ProgramFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace lumo {

std::string TransferLogPath() { return JoinPath(ProgramDataFolder(), "lhttpctl.log"); }

void AppendLogRecord(const std::string& path, std::string_view message)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX re-entrant form, which fills the caller's own tm.
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%x %X", &local);
    std::string record;
    record.reserve(message.size() + 32);
    record += '"';
    record += stamp;
    record += '/';
    record += message;
    // Each record reads as a quoted "stamp/message" followed by CR LF.
    record += "\"\r\n";
    // The file is opened in append mode and closed for each record, so nothing stays open between
    // calls.
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (!file)
        throw LumoError(75, std::string("Path/File access error: ") + std::strerror(errno));
    std::size_t written = std::fwrite(record.data(), 1, record.size(), file);
    // errno is saved right after the write because fclose may change it; errno from fclose is used
    // only if the write left it at zero.
    int writeErrno = errno;
    if (std::fclose(file) != 0 || written != record.size())
        throw LumoError(57, std::string("Device I/O error: ") + std::strerror(writeErrno ? writeErrno : errno));
}

std::string SetCookieHider::Filter(std::string_view piece)
{
    static constexpr std::string_view name = "set-cookie:";
    std::string out;
    out.reserve(piece.size());
    for (char c : piece) {
        if (c == '\r' || c == '\n') {
            if (m_hiding)
                out += " <hidden>";
            else
                out += m_lineStart;
            m_lineStart.clear();
            m_hiding = false;
            m_atLineStart = true;
            out += c;
            continue;
        }
        if (m_hiding)
            continue;
        // Characters at the start of a line are held while they could still become "set-cookie:",
        // compared case-insensitively. As soon as they cannot, they are released as they are. For
        // example, "Set-Cookie: id=1\r\n" comes out as "Set-Cookie: <hidden>\r\n", even when it
        // arrives as "Set-Co" and then "okie: id=1\r\n".
        if (m_atLineStart) {
            m_lineStart += c;
            std::string folded = LowerCase(m_lineStart);
            if (folded == name) {
                out += m_lineStart;
                m_lineStart.clear();
                m_hiding = true;
                m_atLineStart = false;
            } else if (!name.starts_with(folded)) {
                out += m_lineStart;
                m_lineStart.clear();
                m_atLineStart = false;
            }
            continue;
        }
        out += c;
    }
    return out;
}

std::string SetCookieHider::Flush()
{
    // A line still being hidden when the text ends gets its marker here, and the state is reset so
    // the filter can be used again.
    std::string out = m_hiding ? std::string(" <hidden>") : m_lineStart;
    m_lineStart.clear();
    m_hiding = false;
    m_atLineStart = true;
    return out;
}

} // namespace lumo
