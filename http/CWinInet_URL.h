#pragma once
// Splits URLs into their parts, resolves a relative URL against a base (RFC 3986, through
// uriparser), canonicalizes and composes URLs, with the results and limits of the Windows internet
// URL routines: 256-character result buffers, INTERNET_SCHEME numbers, default ports per scheme.
#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

class CWinInet_URL {
public:
    // INTERNET_SCHEME values.
    enum : std::int32_t {
        INTERNET_SCHEME_PARTIAL = -2,
        INTERNET_SCHEME_UNKNOWN = -1,
        INTERNET_SCHEME_DEFAULT = 0,
        INTERNET_SCHEME_FTP = 1,
        INTERNET_SCHEME_GOPHER = 2,
        INTERNET_SCHEME_HTTP = 3,
        INTERNET_SCHEME_HTTPS = 4,
        INTERNET_SCHEME_FILE = 5,
        INTERNET_SCHEME_NEWS = 6,
        INTERNET_SCHEME_MAILTO = 7,
        INTERNET_SCHEME_SOCKS = 8,
        INTERNET_SCHEME_JAVASCRIPT = 9,
        INTERNET_SCHEME_VBSCRIPT = 10,
        INTERNET_SCHEME_RES = 11,
    };
    // Flags of CombineUrl, CanonicalizeUrl and CreateURL.
    static constexpr std::uint32_t ICU_ESCAPE = 0x80000000u;
    static constexpr std::uint32_t ICU_NO_ENCODE = 0x20000000u;
    static constexpr std::uint32_t ICU_DECODE = 0x10000000u;
    static constexpr std::uint32_t ICU_NO_META = 0x08000000u;
    static constexpr std::uint32_t ICU_ENCODE_SPACES_ONLY = 0x04000000u;
    static constexpr std::uint32_t ICU_ENCODE_PERCENT = 0x00001000u;
    // Results are limited to what fits a 256-character buffer with its terminating NUL.
    static constexpr std::size_t MaxResultLength = 255;

    std::string ExtraInfo() const { return m_extraInfo; }
    void SetExtraInfo(const std::string& value) { m_extraInfo = value; }
    std::string URLPath() const { return m_urlPath; }
    void SetURLPath(const std::string& value) { m_urlPath = value; }
    std::string Password() const { return m_password; }
    void SetPassword(const std::string& value) { m_password = value; }
    std::string Username() const { return m_username; }
    void SetUsername(const std::string& value) { m_username = value; }
    std::int32_t Port() const { return m_port; }
    void SetPort(std::int32_t value) { m_port = value; }
    std::string HostName() const { return m_hostName; }
    void SetHostName(const std::string& value) { m_hostName = value; }
    std::int32_t Scheme() const { return m_scheme; }
    void SetScheme(std::int32_t value) { m_scheme = value; }

    // The combined URL, or empty text (either URL empty, no valid result, or 256 characters or more).
    std::string CombineUrl(const std::string& strBaseUrl, const std::string& strRelativeUrl,
                           std::uint32_t Style);
    // The canonical URL, or empty text.
    std::string CanonicalizeUrl(const std::string& strSourceURL, std::uint32_t Style);
    // Fills the properties. On failure (no scheme, bad port, ...) the texts are emptied and Scheme
    // and Port keep their values. Returns whether the URL could be split.
    bool CrackUrl(const std::string& strSourceURL);
    // The URL composed from the properties, or empty text when it does not fit.
    std::string CreateURL();

    // The scheme's default port (http 80, https 443, ftp 21, gopher 70; 0 otherwise).
    static std::int32_t DefaultPort(std::int32_t scheme);

private:
    std::string m_extraInfo;
    std::string m_urlPath;
    std::string m_password;
    std::string m_username;
    std::int32_t m_port = 0;
    std::string m_hostName;
    std::int32_t m_scheme = INTERNET_SCHEME_DEFAULT;
};

} // namespace lumo
