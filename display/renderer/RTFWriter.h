#pragma once
// The block list as one complete RTF document with a font table and a colour table built from the
// faces and colours the blocks use. Backgrounds are not written. Face names come from the chat
// text, so "\", "{" and "}" in them get a backslash like the text does: a face cannot end the
// font table or open a group (a field, a picture) of its own.
#include "CAnsiString.h"
#include "HashTable.h"
#include "RendererSettings.h"
#include "RichTextEvents.h"
#include "RichstringColl.h"

namespace lumo {

// installedFonts: face -> one-element array holding its Windows character set (read only).
CAnsiString WriteRTF(const RichstringColl& blocks, const RendererSettings& settings,
                     const HashTable& installedFonts, const OnCustomRTFHandler& onCustomRTF);

} // namespace lumo
