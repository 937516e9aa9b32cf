#pragma once
// Small pieces shared by the HTML, RTF and markup writers.
#include "CRichStringBlock.h"
#include "DirectText.h"
#include "RichTextEvents.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::WriterSupport {

// A block that is neither text nor link goes to the host's handler (when there is one); what the
// handler gives is appended to `out`, or kept in `additionalInfo1` when it asks for that.
void AppendCustomBlock(std::string& out, std::string& additionalInfo1, const CRichStringBlock& block,
                       const OnCustomTagHandler& onCustomTag);
// The same, returning what is to be appended (empty when nothing is).
std::string CustomBlockText(std::string& additionalInfo1, const CRichStringBlock& block,
                            const OnCustomTagHandler& onCustomTag);

// Bold, italic and underline as a writer has switched them so far.
struct StyleState {
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// Appends the <b> </b> <i> </i> <u> </u> switches (HTML and markup spell them alike) that take
// `state` to the block's styles, and updates `state`.
void AppendStyleSwitches(std::string& out, const CRichStringBlock& block, StyleState& state);
// The same towards the given styles; towards StyleState{} it closes whatever is open.
void AppendStyleSwitches(std::string& out, const StyleState& wanted, StyleState& state);
// The same stored at a cursor with kStyleSwitchesRoom bytes of room; returns the moved cursor.
inline constexpr std::size_t kStyleSwitchesRoom = 12;
// Inline: the HTML writer calls it for every block.
inline char* WriteStyleSwitches(char* cursor, const StyleState& wanted, StyleState& state)
{
    auto toggle = [&cursor](bool now, bool& last, std::string_view on, std::string_view off) {
        if (now != last) {
            cursor = Put(cursor, now ? on : off);
            last = now;
        }
    };
    toggle(wanted.bold, state.bold, "<b>", "</b>");
    toggle(wanted.italic, state.italic, "<i>", "</i>");
    toggle(wanted.underline, state.underline, "<u>", "</u>");
    return cursor;
}

// The shortest decimal text that reads back as the same float, never in exponent form ("11",
// "10.5").
void AppendShortestDecimal(std::string& out, float value);
std::string ShortestDecimal(float value);
// The same stored at a cursor with kDecimalRoom bytes of room; returns the moved cursor.
inline constexpr std::size_t kDecimalRoom = 64;
char* WriteShortestDecimal(char* cursor, float value);

// Plain decimal of an integer.
void AppendInt(std::string& out, std::int64_t value);

// Round to an integer with halves to even.
std::int64_t RoundHalfEven(double value);

// True when a link target may become an anchor: it has no scheme (no ":"), or its scheme (the
// text before the first ":") is http, https, ftp or mailto, letter case ignored. Anything else
// (javascript:, data:, vbscript:, file:, ...) must not be clickable in the host's HTML view.
bool IsSafeLinkTarget(std::string_view target);

// Appends text escaped for HTML: & < > " ' as entities, then (when bSpacesAsNbsp) spaces as
// "&nbsp;", and hyphens as "&#45;".
void AppendHtmlEscaped(std::string& out, std::string_view text, bool bSpacesAsNbsp);

// Appends text for an HTML attribute value or text: only & < > " ' become entities.
void AppendHtmlAttribute(std::string& out, std::string_view text);

// The same two stored at a cursor with HtmlEscapedRoom(text.size()) bytes of room; they return
// the moved cursor. (An entity is at most 6 bytes; the 2 more let every character be stored
// as one 8-byte copy.)
constexpr std::size_t HtmlEscapedRoom(std::size_t length) { return length * 6 + 2; }
char* WriteHtmlEscaped(char* cursor, std::string_view text, bool bSpacesAsNbsp);
char* WriteHtmlAttribute(char* cursor, std::string_view text);

// Appends text escaped for RTF: "\", "{" and "}" get a backslash in front.
void AppendRtfEscaped(std::string& out, std::string_view text);

} // namespace lumo::WriterSupport
