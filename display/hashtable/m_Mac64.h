#pragma once
// m_Mac64: a text encoding of the Base64 kind with an alphabet of its own
// ("A"-"Z", "a"-"z", "0"-"9", ".", "_"; "-" pads), so that any text can sit between the "," and
// byte 02 separators of the plain hash table file. Output lines end with CR LF after every 76
// characters when more follow, and a shorter last line gets a final CR LF.
#include "ByteArray.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumo::m_Mac64 {

// Builds the encode, decode and shift tables. Every routine below makes sure they exist, so
// calling this is only needed to build them ahead of time; calling it again changes nothing.
void InitEncodingTables();

std::string EncodeText(std::string_view sText);
std::string DecodeText(std::string_view sText);
// Appends the encoded form of the bytes to sOut (no allocation beyond sOut's growth).
void EncodeAppend(std::string_view sText, std::string& sOut);
// Appends the decoded bytes to sOut, likewise.
void DecodeAppend(std::string_view sText, std::string& sOut);

// The encoded bytes; their count is the result's size.
Bytes EncodeBytes(std::span<const std::uint8_t> bData);
Bytes DecodeBytes(std::span<const std::uint8_t> bData);

// The tables as the encoder sees them.
char EncodeSymbol(int iValue);              // symbol value 0..63 -> character
std::uint8_t DecodeSymbol(std::uint8_t c);  // character -> 0..63, 254 for "-", 127 for others
constexpr std::uint8_t kPadSymbol = 254;
constexpr std::uint8_t kNotSymbol = 127;
// The byte shifted right (a negative count shifts left) or left; counts above 7 give 0.
std::uint8_t ShiftRight(std::uint8_t bValue, int iCount);
std::uint8_t ShiftLeft(std::uint8_t bValue, int iCount);

} // namespace lumo::m_Mac64
