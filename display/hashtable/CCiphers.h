#pragma once
// CCiphers: the symmetric byte cipher of the enciphered hash table files. A key text and a modulus
// N (256 for every caller) give a keystream that depends only on the key and the byte position;
// each data byte x becomes ((x - 1) XOR W) + 1, or stays x when that would reach 256, so applying
// the cipher twice with one key gives back every byte from 1 to 255. All arithmetic is that of
// 16-bit signed integers: a step whose result does not fit, that divides by zero or that reads a
// key or stream position that does not exist is skipped and leaves its variable as it was.
//
// The 16-bit position counter covers 32,767 bytes. Longer data is enciphered in consecutive blocks
// of 32,767 bytes, each with the keystream of positions 1 to 32,767, so that the first 32,767
// bytes of any input are treated alike and the whole stays its own inverse.
#include "ByteArray.h"
#include "Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

class CCiphers {
public:
    // Number of bytes one keystream covers.
    static constexpr std::int32_t kBlockLength = 32767;

    // The enciphered (or deciphered) bytes, as many as bData held; bData is left empty.
    static Bytes CipherBytes(Bytes& bData, std::string_view sKey, std::int16_t N);
    // The same over the bytes of a text (one byte per character).
    static std::string CipherText(std::string_view sText, std::string_view sKey, std::int16_t N);
    static Variant CipherTextVariant(std::string_view sText, std::string_view sKey, std::int16_t N);
    // Enciphers the bytes of sData where they are.
    static void CipherInPlace(std::uint8_t* pData, std::size_t lCount, std::string_view sKey,
                              std::int16_t N);

    // The stream text of the first phase (byte values, at most N of them).
    static std::vector<std::uint8_t> StreamText(std::string_view sKey, std::int16_t N);
    // The value W for positions 1 to lCount (element 0 belongs to position 1); lCount is at most
    // kBlockLength.
    static std::vector<std::int16_t> KeyStream(std::string_view sKey, std::int16_t N,
                                               std::int32_t lCount);
};

} // namespace lumo
