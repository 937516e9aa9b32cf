#pragma once
// The block list as an HTML fragment for the chat window: formatting tags opened only where an
// attribute changes (font tags are never closed), and escaped text.
//
// Chat text comes from other people, so the fragment must not let it run script or leave an
// attribute: "&", "<", ">", the double and the single quote are written as entities (before
// spaces become "&nbsp;" and hyphens "&#45;"), and a link becomes an anchor only when its target
// has no scheme ("http://" is put in front) or the scheme http, https, ftp or mailto; any other
// link, also one whose target an OnCustomTag handler chose, is written as its escaped text.
// Face names come from the chat text too (font tags and font codes), so they are escaped the
// same way inside their attribute.
#include "CAnsiString.h"
#include "RendererSettings.h"
#include "RichTextEvents.h"
#include "RichstringColl.h"

#include <string>

namespace lumo {

// Writes the whole block list; special blocks go through onCustomTag, and the output a handler
// asks not to append ends up in additionalInfo1.
CAnsiString WriteHTML(const RichstringColl& blocks, const RendererSettings& settings,
                      const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1);

// The same output as a text (no copy into a byte buffer).
std::string WriteHTMLText(const RichstringColl& blocks, const RendererSettings& settings,
                      const OnCustomTagHandler& onCustomTag, std::string& additionalInfo1);

} // namespace lumo
