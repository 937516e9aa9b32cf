#pragma once
// The transfer log: records appended to a text file, each a double quote, the date and time, "/",
// the message and a closing double quote, then CR LF. Secret header values never reach it.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// The log file of the control: "\lhttpctl.log" in the program folder.
std::string TransferLogPath();

// Appends one record to the file; raises LumoError (the system's message) when it cannot.
void AppendLogRecord(const std::string& path, std::string_view message);

// Hides the values of Set-Cookie lines in data logged piece by piece: the line's name stays, its
// value becomes "<hidden>", however the data is cut into pieces. State is bounded (a few bytes).
class SetCookieHider {
public:
    // The piece as it may be logged; the first bytes of a line that may still turn out to be
    // "Set-Cookie:" are held back until they are decided.
    std::string Filter(std::string_view piece);
    // Whatever is held back, at the end of the data.
    std::string Flush();

private:
    std::string m_lineStart; // the first bytes of the current line, while they may still be the name
    bool m_atLineStart = true;
    bool m_hiding = false;
};

} // namespace lumo
