#pragma once
// libLDisplaySupport: the chat-markup renderer (RichTextParser) and the persistent hash table.

namespace lumo {

// The library's version as "major.minor.patch".
const char* LDisplaySupportVersion();

} // namespace lumo
