#pragma once
// A byte array that can tell "never sized" (std::nullopt) from "sized, with no elements".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

using Bytes = std::vector<std::uint8_t>;
using ByteArray = std::optional<Bytes>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }
inline std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

} // namespace lumo
