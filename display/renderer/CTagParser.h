#pragma once
// Splits the text of an HTML-like tag into its name and attributes (with double and single
// quotes) and looks attributes up by name.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::CTagParser {

// Returns the tag name and appends each attribute item ("name=value", quotes removed) to
// attributes. "<" and ">" around the text are dropped; "" gives an empty name.
std::string ParseTag(std::string_view sTag, std::vector<std::string>& attributes);

// Finds the first item whose part before its first "=" equals sName (case ignored); sValue gets the
// part after the "=" (empty when the item has none). False, with sValue untouched, when none does.
bool GetTagAttribute(std::string_view sName, const std::vector<std::string>& attributes,
                     std::string& sValue);

// The same split kept in one text that is reused from tag to tag, for a reader that splits many
// tags: no allocation per item once it has grown.
class TagItems {
public:
    // Splits sTag as ParseTag does, replacing what was held.
    void Parse(std::string_view sTag);
    std::string_view Name() const { return Item(0); }
    std::size_t AttributeCount() const { return m_ends.size() - 1; }
    std::string_view Attribute(std::size_t index) const { return Item(index + 1); }
    // GetTagAttribute over the held attributes; the value points into this object.
    bool Find(std::string_view sName, std::string_view& sValue) const;

private:
    std::string_view Item(std::size_t index) const
    {
        const std::size_t start = index == 0 ? 0 : m_ends[index - 1];
        return std::string_view(m_text).substr(start, m_ends[index] - start);
    }

    std::string m_text;              // the items one after another: the name, then the attributes
    std::vector<std::size_t> m_ends; // where each item ends in m_text
};

} // namespace lumo::CTagParser
