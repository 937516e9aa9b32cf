#pragma once
// HashTableFile: the plain text of the hash table files (the whole of an hffCDF file, the content
// of an hffBIN file before enciphering): records separated by ",", each a key field and, unless
// the value is an object reference, byte 02 and a value field. With HashValues, keys and plain
// values are written "$S$" and the m_Mac64 encoding; arrays of texts always "$A$" and the encoding
// of their elements joined by byte 00. The reader takes encoded fields by their markers whatever
// HashValues says.
#include "CAnsiString.h"
#include "Variant.h"

#include <functional>
#include <string>
#include <string_view>

namespace lumo {

class HashTableFile {
public:
    explicit HashTableFile(bool bHashValues) : m_hashValues(bHashValues) {}

    // Appends the record of one entry. False, with nothing appended, when the value or one of its
    // elements has no text form (null, nested or two-dimensional arrays).
    bool AppendRecord(std::string_view Key, const Variant& Value);
    std::string_view Text() const { return m_text.View(); }
    bool Empty() const { return m_text.Length() == 0; }
    // The text, leaving this writer empty.
    std::string TakeText();

    // Reads the records of a file's plain text in file order and hands each to `add` as the table
    // adds it: the key decoded (and trimmed of spaces where the format says), the value a text or
    // an array of texts. Trailing CR LF pairs are dropped first; a key alone after an array record
    // is skipped. Empty or repeated keys are the caller's to pass over.
    using AddRecord = std::function<void(std::string_view Key, Variant&& Value)>;
    static void ReadRecords(std::string_view Text, const AddRecord& add);

private:
    void AppendField(std::string_view plain);

    bool m_hashValues;
    CAnsiString m_text;
    std::string m_scratch;
    std::string m_joined;
    std::string m_valueText;
};

} // namespace lumo
