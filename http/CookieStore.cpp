#include "CookieStore.h"

#include "CodePage.h"
#include "HttpRequest.h"

namespace lumo {

namespace {

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> Labels(std::string_view name)
{
    std::vector<std::string_view> labels;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = name.find('.', start);
        labels.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return labels;
}

bool IsNumber(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// A four-part (or longer) name ending in a number is taken for a numeric address.
bool LooksNumeric(std::string_view host)
{
    std::vector<std::string_view> labels = Labels(host);
    return labels.size() >= 4 && IsNumber(labels.back());
}

std::string NameOf(std::string_view nameValue)
{
    std::size_t eq = nameValue.find('=');
    return std::string(eq == std::string_view::npos ? nameValue : nameValue.substr(0, eq));
}

} // namespace

CookieRecord ParseSetCookie(std::string_view line)
{
    CookieRecord record;
    std::string_view rest = line.size() > 12 ? line.substr(12) : std::string_view();
    std::size_t semi = rest.find(';');
    record.NameValue = std::string(rest.substr(0, semi));
    while (semi != std::string_view::npos) {
        rest = rest.substr(semi + 1);
        semi = rest.find(';');
        std::string_view part = Trim(rest.substr(0, semi));
        if (part.starts_with("domain=")) {
            std::string_view domain = part.substr(7);
            if (domain.starts_with('.'))
                domain.remove_prefix(1);
            record.Domain = std::string(domain);
        } else if (part.find("path=") != std::string_view::npos) {
            record.Path = part.size() > 5 ? std::string(part.substr(5)) : std::string();
        } else if (part.find("expires=") != std::string_view::npos) {
            record.Expires = part.size() > 8 ? std::string(part.substr(8)) : std::string();
        }
    }
    return record;
}

bool CookieDomainMatches(std::string_view host, std::string_view domain)
{
    if (host.empty() || domain.empty())
        return false;
    std::string h = LowerCase(host);
    std::string d = LowerCase(domain);
    if (h == d)
        return true;
    if (LooksNumeric(h) || h.find(':') != std::string::npos)
        return false; // an address has no parent domains
    if (Labels(d).size() < 2)
        return false;
    for (std::string_view label : Labels(d))
        if (label.empty())
            return false;
    return h.size() > d.size() && h.ends_with(d) && h[h.size() - d.size() - 1] == '.';
}

void StoreCookies(CookieStore& store, std::string_view header, std::string_view host)
{
    if (header.empty())
        return;
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find("\r\n", start);
        std::string_view line = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? header.size() : end + 2;
        if (!line.starts_with("Set-Cookie: "))
            continue;
        CookieRecord cookie = ParseSetCookie(line);
        if (cookie.Domain.empty() || !CookieDomainMatches(host, cookie.Domain))
            continue;
        if (HasControlByte(cookie.NameValue) || HasControlByte(cookie.Domain))
            continue;
        VariantArray table;
        std::size_t column = 0;
        if (VariantArray* existing = store.Find(cookie.Domain)) {
            VariantArray old = std::move(*existing);
            store.Remove(cookie.Domain);
            std::size_t columns = old.Dimensions() == 2 ? old.Extent(1) : 0;
            std::string name = NameOf(cookie.NameValue);
            column = columns;
            for (std::size_t c = 0; c < columns; ++c) {
                const Variant& nv = old.At(0, c);
                if (nv.IsText() && NameOf(nv.Text()) == name) {
                    column = c;
                    break;
                }
            }
            if (column == columns) {
                table = VariantArray(3, columns + 1);
                for (std::size_t c = 0; c < columns; ++c)
                    for (std::size_t r = 0; r < 3; ++r)
                        table.At(r, c) = old.At(r, c);
            } else {
                table = std::move(old);
            }
        } else {
            table = VariantArray(3, 1);
        }
        table.At(0, column) = cookie.NameValue;
        table.At(1, column) = cookie.Path;
        table.At(2, column) = cookie.Expires;
        store.Add(cookie.Domain, std::move(table));
    }
}

std::vector<std::string> CookieValuesForHost(const CookieStore& store, std::string_view host)
{
    std::vector<std::string> lines;
    std::vector<std::string_view> labels = Labels(host);
    if (labels.size() >= 4 && IsNumber(labels.back()))
        return lines;
    std::string name(labels.back());
    for (std::size_t i = labels.size() - 1; i-- > 0;) {
        name = LowerCase(std::string(labels[i]) + "." + name);
        const VariantArray* table = const_cast<CookieStore&>(store).Find(name);
        if (!table || table->Dimensions() != 2 || table->Extent(0) < 1)
            continue;
        std::string line;
        for (std::size_t c = 0; c < table->Extent(1); ++c) {
            const Variant& nv = table->At(0, c);
            if (!nv.HasTextForm())
                continue;
            std::string text = nv.ToText();
            if (HasControlByte(text))
                continue;
            if (!line.empty())
                line += "; ";
            line += text;
        }
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace lumo
