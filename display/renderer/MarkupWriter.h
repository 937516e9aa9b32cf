#pragma once
// The block list written back as chat markup: one colour code, font tags and the bold, italic and
// underline tags, each only where it changes. Text is not escaped. A face whose name holds "<",
// ">", a double quote or a control character is not written, since no font tag could carry it.
//
// A link is written as the link-on code, the link's text (sData after OnCustomTag) and the
// link-off code. Only the text goes between the codes, because the reader takes everything
// between them as the link's text: adding the target as well would show it twice when read back.
#include "CAnsiString.h"
#include "RendererSettings.h"
#include "RichTextEvents.h"
#include "RichstringColl.h"

#include <string>

namespace lumo {

CAnsiString WriteMarkup(const RichstringColl& blocks, const RendererSettings& settings,
                        const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1);

// The same output as a text (no copy into a byte buffer).
std::string WriteMarkupText(const RichstringColl& blocks, const RendererSettings& settings,
                        const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1);

} // namespace lumo
