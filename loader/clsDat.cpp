/*
 * Saves a one-dimensional array of values as a single delimited line and reads such a line back as
 * an array of texts. Both methods resolve the file name against the folder given at construction,
 * or the client folder when none was given. Both fall back to the shared default delimiter when
 * the caller names none.
 */
#include "clsDat.h"

#include "LumoError.h"
#include "ClientFolder.h"
#include "ProgramFolder.h"
#include "TextSupport.h"

#include <fstream>
#include <iterator>

namespace lumo {

const std::string clsDat::DefaultDelimiter = "\xC0\x80";

clsDat::clsDat(std::string folder) : m_folder(std::move(folder)) {}

std::string clsDat::PathOf(const std::string& Filename) const
{
    // With no folder given, the client folder is looked up again on every call.
    return JoinPath(m_folder.empty() ? ClientFolder() : m_folder, Filename);
}

Variant clsDat::SimpleDATSave(const Variant& Items, const std::string& Filename,
                              const std::optional<std::string>& Delimiter) const
{
    const std::string& delimiter = Delimiter ? *Delimiter : DefaultDelimiter;
    std::string line;
    if (Items.IsArray() && Items.Array().Dimensions() <= 1) {
        // Joining stops at the first item without a text form; the line then stays empty, as a
        // failed join leaves it.
        try {
            std::string joined;
            bool first = true;
            for (const Variant& item : Items.Array().Elements()) {
                if (!first)
                    joined += delimiter;
                joined += item.ToText();
                first = false;
            }
            line = std::move(joined);
        } catch (const LumoError&) {
        }
    }
    // The file is truncated even when the line is empty, so a failed join leaves a file holding
    // only CR LF.
    std::ofstream out(PathOf(Filename), std::ios::binary | std::ios::trunc);
    if (out)
        out << line << "\r\n";
    return Variant();
}

Variant clsDat::SimpleDATLoad(const std::string& Filename,
                              const std::optional<std::string>& Delimiter) const
{
    const std::string& delimiter = Delimiter ? *Delimiter : DefaultDelimiter;
    std::ifstream in(PathOf(Filename), std::ios::binary);
    if (!in)
        return Variant();
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.size() < 3)
        return Variant();
    // The last two bytes are dropped whatever they are. For "a", the delimiter, "b" and CR LF this
    // leaves the items a and b. A file of just CR LF is under three bytes and gives the empty
    // value.
    content.resize(content.size() - 2);

    const std::string text(TrimSpaces(content));
    if (text.empty())
        return Variant();

    std::vector<Variant> parts;
    // An empty delimiter cannot be searched for, so the whole text becomes one item.
    if (delimiter.empty()) {
        parts.emplace_back(text);
    } else {
        std::size_t from = 0;
        for (;;) {
            std::size_t at = text.find(delimiter, from);
            if (at == std::string::npos) {
                parts.emplace_back(text.substr(from));
                break;
            }
            // Adjacent delimiters give an empty item between them, and a trailing delimiter gives
            // an empty last item.
            parts.emplace_back(text.substr(from, at - from));
            from = at + delimiter.size();
        }
    }
    return Variant(VariantArray(std::move(parts)));
}

} // namespace lumo
