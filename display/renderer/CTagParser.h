#pragma once
// Splits the text of an HTML-like tag into its name and attributes (with double and single
// quotes) and looks attributes up by name.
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

} // namespace lumo::CTagParser
