/*
 * Wraps the private-profile calls with this module's rules. String reads go through a per-thread
 * buffer and ask the system for an empty default, so this module can apply its own default. Key
 * and section reads turn the system's NUL-separated name lists into arrays. Failed writes go to a
 * replaceable beep hook. A list is stored as numbered keys plus a Count key; it is read through
 * ReadIniString and written through WriteIniString.
 */
#include "ini.h"

#include "LumoError.h"
#include "PrivateProfile.h"
#include "TextSupport.h"

#include <array>
#include <cmath>

namespace lumo {

namespace {

std::function<void()>& BeepHook()
{
    // Empty until SetBeepHook gives it a function; until then Beep does nothing.
    static std::function<void()> hook;
    return hook;
}

void Beep()
{
    if (BeepHook())
        BeepHook()();
}

// The module's read buffer. Reads may come from any thread, so each has its own.
std::array<char, IniBufferSize>& ReadBuffer()
{
    thread_local std::array<char, IniBufferSize> buffer{};
    return buffer;
}

// A NUL-separated name list as the system returns it: `count` characters, each name followed by a
// NUL. Cut before the first pair of NULs, then split.
Variant NameList(const char* buffer, std::uint32_t count)
{
    if (count == 0)
        return {};
    // The view takes one character past count, so a list ending in a single NUL still shows its
    // closing pair. "ab\0cd\0" with count 6 becomes "ab\0cd\0\0", the pair is found at 5, and the
    // split gives "ab" and "cd".
    std::string_view text(buffer, count + 1);
    text = TrimSpaces(text);
    std::size_t pair = text.find(std::string_view("\0\0", 2));
    if (pair != std::string_view::npos)
        text = text.substr(0, pair);
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1); // a list cut at the buffer's end
    if (text.empty())
        return {};
    std::vector<Variant> names;
    std::size_t start = 0;
    while (true) {
        std::size_t nul = text.find('\0', start);
        // For the last name nul is npos, so substr takes the rest of the text.
        names.emplace_back(std::string(text.substr(start, nul - start)));
        if (nul == std::string_view::npos)
            break;
        start = nul + 1;
    }
    return VariantArray(std::move(names));
}

// The text's value as a 16-bit integer, rounding halves to even: 13 when it is no number, 6 when
// it does not fit.
std::int16_t ToInteger16(const std::string& text)
{
    double number = Variant(text).ToNumber();
    if (!std::isfinite(number))
        throw LumoError::TypeMismatch();
    // Rounds in the current rounding mode, which by default sends halves to even. "2.5" gives 2,
    // and "32767.5" gives 32768, which then raises the overflow.
    double rounded = std::nearbyint(number);
    if (rounded < -32768 || rounded > 32767)
        throw LumoError(6, "Overflow");
    return static_cast<std::int16_t>(rounded);
}

} // namespace

void SetBeepHook(std::function<void()> hook)
{
    BeepHook() = std::move(hook);
}

std::string TrimAtNull(std::string_view Value)
{
    return std::string(BeforeNul(Value));
}

std::string ReadIniString(std::string_view Section, std::string_view Key, std::string_view Default,
                          const std::string& FileName)
{
    auto& buffer = ReadBuffer();
    // The system gets an empty default, so a missing key and an empty value both come back as
    // nothing, and Default is applied below in one place.
    std::uint32_t count = GetPrivateProfileString(Section, Key, "", buffer.data(),
                                                  static_cast<std::uint32_t>(buffer.size()), FileName);
    if (count > 0) {
        // count + 1 takes in the terminating NUL, and TrimAtNull keeps only the text before the
        // first NUL.
        std::string value = TrimAtNull(std::string_view(buffer.data(), count + 1));
        if (!value.empty())
            return value;
    }
    return std::string(Default);
}

void WriteIniString(std::string_view Section, std::string_view Key, std::string_view Value,
                    const std::string& FileName)
{
    if (!WritePrivateProfileString(Section, Key, Value, FileName))
        Beep();
}

Variant ReadIniArray(std::string_view Section, std::string_view Name, const std::string& FileName)
{
    std::string name(Name);
    // A missing count key reads as "0", so a list that was never written gives the empty value. A
    // count such as "3.5" rounds to 4 before it is used.
    std::int16_t count = ToInteger16(ReadIniString(Section, name + "Count", "0", FileName));
    if (count <= 0)
        return {};
    std::vector<Variant> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        values.emplace_back(ReadIniString(Section, name + std::to_string(i), "0", FileName));
    return VariantArray(std::move(values));
}

void WriteIniArray(std::string_view Section, std::string_view Name, const Variant& Values,
                   const std::string& FileName)
{
    std::string name(Name);
    if (Values.IsEmpty()) {
        WriteIniString(Section, name + "Count", "0", FileName);
        return;
    }
    if (!Values.IsArray()) {
        // A single value writes only Name1 and leaves NameCount as it was.
        WriteIniString(Section, name + "1", Values.ToText(), FileName);
        return;
    }
    const VariantArray& array = Values.Array();
    if (array.Dimensions() > 1)
        throw LumoError::SubscriptOutOfRange(); // a list is one-dimensional
    std::size_t count = array.Size();
    // The count is written after all the elements. An element without a text form raises a type
    // mismatch partway through, which leaves the earlier elements written and the old count in
    // place.
    for (std::size_t i = 1; i <= count; ++i)
        WriteIniString(Section, name + std::to_string(i), array.At(i - 1).ToText(), FileName);
    WriteIniString(Section, name + "Count", std::to_string(count), FileName);
}

Variant ReadIniKeys(std::string_view Section, const std::string& FileName)
{
    auto& buffer = ReadBuffer();
    std::uint32_t count = GetPrivateProfileString(Section, std::nullopt, "", buffer.data(),
                                                  static_cast<std::uint32_t>(buffer.size()), FileName);
    return NameList(buffer.data(), count);
}

Variant ReadIniSections(const std::string& FileName)
{
    auto& buffer = ReadBuffer();
    std::uint32_t count = GetPrivateProfileString(std::nullopt, std::nullopt, "", buffer.data(),
                                                  static_cast<std::uint32_t>(buffer.size()), FileName);
    return NameList(buffer.data(), count);
}

void WriteIniSection(std::string_view Section, const Variant& Entries, const std::string& FileName)
{
    if (!Entries.IsArray())
        return;
    std::string joined;
    for (const Variant& entry : Entries.Array().Elements()) {
        joined += entry.ToText();
        joined += '\0';
    }
    // Each entry already ends in a NUL, and the two extra NULs close the block: ["a=1", "b=2"]
    // becomes "a=1\0b=2\0\0\0". Every entry is converted before the write, so one without a text
    // form raises before the section changes.
    joined += std::string(2, '\0');
    if (!WritePrivateProfileSection(Section, std::string_view(joined), FileName))
        Beep();
}

} // namespace lumo
