#pragma once
// The two events of RichTextParser. They are raised synchronously while a writer runs; every
// argument is by reference, and the writer reads sData (and AppendToEnd) back afterwards.
#include "BlockTypeFlags.h"

#include <functional>
#include <string>

namespace lumo {

// Raised by the RTF writer for every special block and after the text of every link block, with
// sData empty; a non-empty sData is put into the RTF at that point.
using OnCustomRTFHandler =
    std::function<void(std::string& sText, BlockTypeFlags& BlockType, std::string& sData)>;

// Raised by the HTML and markup writers for every special block (sData empty, AppendToEnd true)
// and for every link block (sData the link text). Special blocks: a non-empty sData is written
// when AppendToEnd is still true, and otherwise goes to AdditionalInfo1. Links: sData becomes the
// link's text and target.
using OnCustomTagHandler = std::function<void(std::string& sText, BlockTypeFlags& BlockType,
                                              std::string& sData, bool& AppendToEnd)>;

} // namespace lumo
