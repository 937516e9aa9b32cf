#pragma once
// The text form that minisign gives its key files: an "untrusted comment:" line and a base64 line.
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// The base64 line of a key's text: the text is that line alone, or the line preceded by its
// "untrusted comment:" line (LF or CR LF line ends, blank lines and surrounding blanks ignored).
// Nullopt for any other shape.
std::optional<std::string_view> KeyFileLine(std::string_view text);

// A key file: "untrusted comment: <comment>" and the base64 line, each ended by LF.
std::string KeyFileText(std::string_view comment, std::string_view base64);

} // namespace lumo
