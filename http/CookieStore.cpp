#include "CookieStore.h"

#include "CodePage.h"
#include "ResponseHeader.h"
#include "TextSupport.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace lumo {

namespace {

std::vector<std::string_view> Labels(std::string_view name)
{
    return SplitText(name, '.');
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
        std::string_view part = TrimBlanks(rest.substr(0, semi));
        if (part.starts_with("domain=")) {
            std::string_view domain = part.substr(7);
            if (domain.starts_with('.'))
                domain.remove_prefix(1);
            record.Domain = std::string(domain);
        } else if (part.find("path=") != std::string_view::npos) {
            record.Path = part.size() > 5 ? std::string(part.substr(5)) : std::string();
        } else if (part.find("expires=") != std::string_view::npos) {
            record.Expires = part.size() > 8 ? std::string(part.substr(8)) : std::string();
        } else if (EqualsNoCase(part, "secure")) {
            record.Secure = true;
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

void StoreCookies(CookieStore& store, std::string_view header, std::string_view host, bool overTls)
{
    if (header.empty())
        return;
    // Every cookie of a domain reuses the first column with its name or adds one, and re-files the
    // domain's table at the end of the store. The tables of this header are built first and filed
    // once, in the order of each domain's last cookie, which leaves the store as filing them one
    // cookie at a time would, at a cost that grows with the header and not with its square.
    struct Working {
        std::string domain; // as the domain's last cookie wrote it
        std::vector<std::array<Variant, 3>> columns;
        std::unordered_map<std::string, std::size_t> byName; // first column of each name
        std::size_t lastCookie = 0;
    };
    std::vector<Working> tables;
    std::unordered_map<std::string, std::size_t> byDomain; // domain folded as the store folds it
    std::size_t cookieCount = 0;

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
        if (cookie.Secure) {
            if (!overTls)
                continue; // a plain response may not set what only TLS may carry
            cookie.Domain.insert(0, SecureCookiePrefix);
        }
        auto [at, added] = byDomain.try_emplace(UpperCase(cookie.Domain), tables.size());
        if (added) {
            Working fresh;
            if (const VariantArray* existing = store.Find(cookie.Domain); existing && existing->Dimensions() == 2) {
                for (std::size_t c = 0; c < existing->Extent(1); ++c) {
                    fresh.columns.push_back({existing->At(0, c), existing->At(1, c), existing->At(2, c)});
                    if (existing->At(0, c).IsText())
                        fresh.byName.try_emplace(NameOf(existing->At(0, c).Text()), c);
                }
            }
            tables.push_back(std::move(fresh));
        }
        Working& table = tables[at->second];
        auto [named, isNew] = table.byName.try_emplace(NameOf(cookie.NameValue), table.columns.size());
        if (isNew)
            table.columns.emplace_back();
        std::array<Variant, 3>& column = table.columns[named->second];
        column[0] = cookie.NameValue;
        column[1] = cookie.Path;
        column[2] = cookie.Expires;
        table.domain = cookie.Domain;
        table.lastCookie = ++cookieCount;
    }

    std::sort(tables.begin(), tables.end(),
              [](const Working& a, const Working& b) { return a.lastCookie < b.lastCookie; });
    for (Working& working : tables) {
        VariantArray table(3, working.columns.size());
        for (std::size_t c = 0; c < working.columns.size(); ++c)
            for (std::size_t r = 0; r < 3; ++r)
                table.At(r, c) = std::move(working.columns[c][r]);
        if (store.Contains(working.domain))
            store.Remove(working.domain);
        store.Add(working.domain, std::move(table));
    }
}

namespace {

// The name=value texts of one domain table joined by "; " (empty when there is none).
std::string CookieLine(const CookieStore& store, const std::string& domain)
{
    std::string line;
    const VariantArray* table = const_cast<CookieStore&>(store).Find(domain);
    if (!table || table->Dimensions() != 2 || table->Extent(0) < 1)
        return line;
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
    return line;
}

} // namespace

std::vector<std::string> CookieValuesForHost(const CookieStore& store, std::string_view host, bool overTls)
{
    std::vector<std::string> lines;
    std::vector<std::string_view> labels = Labels(host);
    if (labels.size() >= 4 && IsNumber(labels.back()))
        return lines;
    std::string name(labels.back());
    for (std::size_t i = labels.size() - 1; i-- > 0;) {
        name = LowerCase(std::string(labels[i]) + "." + name);
        for (const std::string& domain : {name, overTls ? std::string(SecureCookiePrefix) + name : std::string()}) {
            if (domain.empty())
                continue;
            if (std::string line = CookieLine(store, domain); !line.empty())
                lines.push_back(std::move(line));
        }
    }
    return lines;
}

} // namespace lumo
