// lhttpget: the download control from the command line, for diagnostics, scripts and benchmarks.
#include "ctlCSocket.h"
#include "ctlHTTPDownload.h"
#include "LumoError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <malloc.h>
#include <unistd.h>

namespace {

// Process exit codes, matching the exit status line of the usage text.
constexpr int ExitComplete = 0;
constexpr int ExitTransferError = 1;
constexpr int ExitError = 2;
constexpr int ExitUsage = 64;

const char* const Usage =
    "lhttpget [options] URL\n"
    "  -o FILE             file mode (content type 3): the body goes to FILE, which is set as TempFile in "
    "OnBeforeNavigate;\n"
    "                      without -o, memory mode (content type 0): the body is written to standard output\n"
    "  -C                  with -o: resume; when FILE exists, ByteStart is its length\n"
    "  -x HOST:PORT        through an HTTP proxy (AccessType 4);  -U USER:PASS  proxy credentials\n"
    "  --socks5 HOST:PORT  through a SOCKS 5 server (AccessType 3)\n"
    "  -u USER:PASS        server Basic credentials\n"
    "  --idle-timeout SECONDS  end with \"Connection timed out\" after SECONDS without data once connected\n"
    "                      (IdleTimeout; default 60, 0 waits for ever); a response's header must also be\n"
    "                      complete within SECONDS of its first byte\n"
    "  --low-speed-limit BYTES  end with \"Transfer too slow\" when fewer than BYTES per second arrive on\n"
    "                      average over each idle timeout (LowSpeedLimit; default 100, 0 turns it off)\n"
    "  --cacert FILE       https: trust the CA certificates of the PEM FILE beside the system's (CACertificates)\n"
    "  --log               LogToFile 1 (the log goes to the program folder, as the control says)\n"
    "  -v                  each event of the control on standard error, one line each, with its arguments\n"
    "  -q                  no progress bar (by default a progress bar on standard error when it is a terminal)\n"
    "  --help\n"
    "exit status: 0 TransferComplete, 1 TransferError (its text on standard error), 2 Error event (its "
    "description), 64 usage\n";

// The idle timeout is kept in milliseconds, as the control's property takes it, although the
// command line gives seconds.
struct Options {
    std::string url;
    std::string outFile;
    bool resume = false;
    std::string proxyHost, proxyPort, proxyUser, proxyPassword;
    std::string socksHost, socksPort;
    std::string caCertificates;
    std::string user, password;
    std::int32_t idleTimeoutMs = lumo::ctlHTTPDownload::DefaultIdleTimeout;
    std::int32_t lowSpeedLimit = lumo::ctlHTTPDownload::DefaultLowSpeedLimit;
    bool log = false;
    bool verbose = false;
    bool quiet = false;
};

// Prints the message and then the whole usage text to standard error, and returns 64 so a caller
// can return it directly.
int UsageError(const std::string& message)
{
    std::fprintf(stderr, "lhttpget: %s\n%s", message.c_str(), Usage);
    return ExitUsage;
}

bool SplitHostPort(const std::string& text, std::string& host, std::string& port)
{
    // The last colon splits, so a host that itself contains colons keeps them; "::1:8080" gives
    // host "::1" and port "8080". An empty host or empty port is refused.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // At most five digits, so stol cannot overflow; the range check then refuses 0 and anything
    // above 65535, such as 65536.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long value = std::stol(port);
    return value >= 1 && value <= 65535;
}

bool SplitCredentials(const std::string& text, std::string& user, std::string& password)
{
    // The first colon splits, so the password may contain colons; either side may be empty, ":x"
    // giving an empty user.
    std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    user = text.substr(0, colon);
    password = text.substr(colon + 1);
    return true;
}

// Returns an exit status when the command line is not to be run.
std::optional<int> ParseArguments(int argc, char** argv, Options& options)
{
    bool haveUrl = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument as this option's value and advances i past it; returns false
        // when the option is the last argument.
        auto value = [&](std::string& into) -> bool {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--help") {
            std::fputs(Usage, stdout);
            return ExitComplete;
        } else if (arg == "-o") {
            if (!value(options.outFile) || options.outFile.empty())
                return UsageError("-o needs a file");
        } else if (arg == "-C") {
            options.resume = true;
        } else if (arg == "-x") {
            if (!value(text) || !SplitHostPort(text, options.proxyHost, options.proxyPort))
                return UsageError("-x needs HOST:PORT");
        } else if (arg == "-U") {
            if (!value(text) || !SplitCredentials(text, options.proxyUser, options.proxyPassword))
                return UsageError("-U needs USER:PASS");
        } else if (arg == "--socks5") {
            if (!value(text) || !SplitHostPort(text, options.socksHost, options.socksPort))
                return UsageError("--socks5 needs HOST:PORT");
        } else if (arg == "-u") {
            if (!value(text) || !SplitCredentials(text, options.user, options.password))
                return UsageError("-u needs USER:PASS");
        } else if (arg == "--idle-timeout") {
            // Whole seconds, up to what the millisecond property holds.
            if (!value(text) || text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
                return UsageError("--idle-timeout needs a number of seconds");
            options.idleTimeoutMs = static_cast<std::int32_t>(std::stol(text) * 1000);
        } else if (arg == "--low-speed-limit") {
            // Nine digits at most keeps 999999999 within a 32-bit value.
            if (!value(text) || text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
                return UsageError("--low-speed-limit needs a number of bytes per second");
            options.lowSpeedLimit = static_cast<std::int32_t>(std::stol(text));
        } else if (arg == "--cacert") {
            if (!value(options.caCertificates) || options.caCertificates.empty())
                return UsageError("--cacert needs a file");
        } else if (arg == "--log") {
            options.log = true;
        } else if (arg == "-v") {
            options.verbose = true;
        } else if (arg == "-q") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("unknown option " + arg);
        } else {
            if (haveUrl)
                return UsageError("one URL only");
            options.url = arg;
            haveUrl = true;
        }
    }
    // Checks that depend on the whole command line, so they run only after every argument has been
    // read.
    if (!haveUrl || options.url.empty())
        return UsageError("no URL");
    if (options.resume && options.outFile.empty())
        return UsageError("-C needs -o");
    if (!options.proxyHost.empty() && !options.socksHost.empty())
        return UsageError("-x and --socks5 exclude each other");
    // An empty user from "-U :pass" leaves proxyUser empty, so this check does not fire for it.
    if (!options.proxyUser.empty() && options.proxyHost.empty())
        return UsageError("-U needs -x");
    return std::nullopt;
}

// Texts on one line: CR and LF written as \r and \n.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// Byte values are shown only by their size, so a body is never dumped into the event log.
std::string Describe(const lumo::Variant& value)
{
    if (value.IsBytes())
        return "<" + std::to_string(value.ByteData().size()) + " bytes>";
    if (value.IsText())
        return OneLine(value.Text());
    return value.HasTextForm() ? value.ToText() : "<value>";
}

class Progress {
public:
    // The clock starts at construction; Show redraws at most once every 100 ms unless forced.
    explicit Progress(bool on) : m_on(on) { m_clock.start(); }
    void Show(std::int64_t done, std::int64_t total, bool force = false)
    {
        if (!m_on || (!force && m_clock.elapsed() < 100))
            return;
        m_clock.restart();
        char line[160];
        if (total > 0) {
            // For example 450 of 1000 bytes gives 45 percent and 13 of 30 cells: %.*s prints 13 of
            // the # signs and %*s pads with 17 spaces; the cap keeps percent at 100 when more
            // arrives than the announced length.
            int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
            int filled = percent * 30 / 100;
            std::snprintf(line, sizeof line, "\r[%.*s%*s] %3d%% %lld bytes", filled,
                          "##############################", 30 - filled, "", percent, static_cast<long long>(done));
        } else {
            // Without a known length only the byte count is shown.
            std::snprintf(line, sizeof line, "\r%lld bytes", static_cast<long long>(done));
        }
        // The leading carriage return redraws the same terminal line each time.
        std::fputs(line, stderr);
        m_shown = true;
    }
    // Ends the progress line with a newline, only when one was drawn, so following error text
    // starts on a fresh line.
    void Finish()
    {
        if (m_shown)
            std::fputs("\n", stderr);
        m_shown = false;
    }

private:
    bool m_on;
    bool m_shown = false;
    QElapsedTimer m_clock;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (std::optional<int> status = ParseArguments(argc, argv, options))
        return *status;

    // A download passes every block through buffers of up to a few MiB that Qt allocates and frees
    // again; keep them in the heap rather than handing them back to the kernel and faulting them in
    // anew each time (a third of the CPU time of an https download went there).
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);

    QCoreApplication app(argc, argv);
    lumo::ctlHTTPDownload ctl;
    // -1 means no result yet; the first call to finish decides the exit code and later calls keep
    // it.
    int exitCode = -1;
    Progress progress(!options.quiet && ::isatty(STDERR_FILENO));
    // Exit is queued on the event loop instead of taken at once, and several calls may queue it;
    // each uses the code already fixed.
    auto finish = [&](int code) {
        if (exitCode < 0)
            exitCode = code;
        // Let the events raised in the same breath (a refusal's second TransferError) arrive first.
        QTimer::singleShot(0, &app, [&] { QCoreApplication::exit(exitCode); });
    };
    // Ends any progress line first so the event line is not appended to the bar.
    auto verbose = [&](const std::string& line) {
        if (options.verbose) {
            progress.Finish();
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    };

    if (options.log)
        ctl.SetLogToFile(1);
    ctl.SetIdleTimeout(options.idleTimeoutMs);
    ctl.SetLowSpeedLimit(options.lowSpeedLimit);
    ctl.SetCACertificates(options.caCertificates);
    // The key of the first transfer; every later per-transfer setting and the watchdog use
    // currentKey, which follows redirects.
    std::string currentKey = ctl.AssignKey("", "");

    QObject::connect(&ctl, &lumo::ctlHTTPDownload::TransferComplete, &ctl,
                     [&](const lumo::Variant& vData, std::int32_t type, const std::string& key) {
                         verbose("TransferComplete vData=" + Describe(vData) + " ContentType=" + std::to_string(type) +
                                 " vKey=" + key);
                         try {
                             // The final forced redraw shows the complete count; if either lookup
                             // throws LumoError the drawing is skipped and the result still
                             // stands.
                             progress.Show(ctl.DownloadedBytes(key), ctl.ContentLength(key), true);
                         } catch (const lumo::LumoError&) {
                         }
                         progress.Finish();
                         // In file mode the body is already in the output file, so only memory
                         // mode writes it to standard output.
                         if (type != lumo::ctlHTTPDownload::ctFile) {
                             // Written from where the body lies: no second copy of it.
                             if (vData.IsBytes())
                                 std::fwrite(vData.ByteData().data(), 1, vData.ByteData().size(), stdout);
                             else
                                 std::fwrite(vData.Text().data(), 1, vData.Text().size(), stdout);
                             // A failed flush, for example on a closed pipe or a full disk, turns
                             // a completed transfer into exit status 1 with the system's message.
                             if (std::fflush(stdout) != 0) {
                                 std::fprintf(stderr, "lhttpget: standard output: %s\n", std::strerror(errno));
                                 finish(ExitTransferError);
                                 return;
                             }
                         }
                         finish(ExitComplete);
                     });
    QObject::connect(&ctl, &lumo::ctlHTTPDownload::OnRedirectResponse, &ctl,
                     [&](const lumo::Variant& sHost, const std::string& sFilePath, const std::string& key,
                         const std::string& newKey) {
                         verbose("OnRedirectResponse sHost=" + Describe(sHost) + " sFilePath=" + OneLine(sFilePath) +
                                 " vKey=" + key + " vNewKey=" + newKey);
                         // The redirected transfer runs under a new key; following it lets the
                         // watchdog find that transfer's socket.
                         currentKey = newKey;
                     });
    QObject::connect(&ctl, &lumo::ctlHTTPDownload::TransferError, &ctl,
                     [&](const std::string& text, const std::string& key) {
                         verbose("TransferError sText=" + OneLine(text) + " vKey=" + key);
                         progress.Finish();
                         std::fprintf(stderr, "%s\n", text.c_str());
                         finish(ExitTransferError);
                     });
    // Redraws are throttled by Progress; a LumoError from the lookups only skips that redraw.
    QObject::connect(&ctl, &lumo::ctlHTTPDownload::OnDataReceived, &ctl, [&](const std::string& key) {
        verbose("OnDataReceived vKey=" + key);
        try {
            progress.Show(ctl.DownloadedBytes(key), ctl.ContentLength(key));
        } catch (const lumo::LumoError&) {
        }
    });
    QObject::connect(&ctl, &lumo::ctlHTTPDownload::OnBeforeNavigate, &ctl, [&](const std::string& key) {
        verbose("OnBeforeNavigate vKey=" + key);
        if (options.outFile.empty())
            return;
        // The output file is set for this key just before it navigates; with -C and an existing
        // file, its length becomes the start offset as text, and if the size cannot be read the
        // download starts from the beginning.
        ctl.SetTempFile(key, options.outFile);
        std::error_code error;
        if (options.resume && std::filesystem::exists(options.outFile, error)) {
            auto size = std::filesystem::file_size(options.outFile, error);
            if (!error)
                ctl.SetByteStart(key, std::to_string(size));
        }
    });
    QObject::connect(&ctl, &lumo::ctlHTTPDownload::Error, &ctl,
                     [&](std::int16_t number, const std::string& description, std::int32_t scode,
                         const std::string& source, const std::string& helpFile, std::int32_t helpContext,
                         bool cancelDisplay, const std::string& key) {
                         verbose("Error Number=" + std::to_string(number) + " Description=" + OneLine(description) +
                                 " Scode=" + std::to_string(scode) + " Source=" + OneLine(source) +
                                 " HelpFile=" + OneLine(helpFile) + " HelpContext=" + std::to_string(helpContext) +
                                 " CancelDisplay=" + (cancelDisplay ? "-1" : "0") + " vKey=" + key);
                         progress.Finish();
                         std::fprintf(stderr, "%s\n", description.c_str());
                         finish(ExitError);
                     });
    QObject::connect(&ctl, &lumo::ctlHTTPDownload::OnTransferState, &ctl,
                     [&](std::int32_t state, const std::string& key) {
                         verbose("OnTransferState NewState=" + std::to_string(state) + " vKey=" + key);
                     });

    // The control ends some transfers without an event (a redirect without Location, a connection
    // attempt that the cleanup timer abandoned); the tool must still end.
    QTimer watchdog;
    // Runs every 250 ms until a result exists: with no transfer left, or with no socket in
    // 1..tcpHTTPUBound tagged with the current key, it ends the tool with status 1.
    QObject::connect(&watchdog, &QTimer::timeout, &app, [&] {
        if (exitCode >= 0)
            return;
        if (ctl.TransferCount() == 0) {
            std::fprintf(stderr, "lhttpget: the transfer ended without a result\n");
            finish(ExitTransferError);
            return;
        }
        bool hasSocket = false;
        for (int i = 1; i <= ctl.tcpHTTPUBound(); ++i)
            if (lumo::ctlCSocket* socket = ctl.tcpHTTP(i); socket && socket->Tag() == currentKey)
                hasSocket = true;
        if (!hasSocket) {
            std::fprintf(stderr, "lhttpget: the connection attempt was abandoned\n");
            finish(ExitTransferError);
        }
    });
    watchdog.start(250);

    // Only one of proxy or SOCKS is set up; the argument checks already refuse both together.
    if (!options.proxyHost.empty()) {
        ctl.SetAccessType(currentKey, lumo::ctlHTTPDownload::atProxy);
        ctl.SetProxyServer(currentKey, options.proxyHost);
        ctl.SetProxyPort(currentKey, options.proxyPort);
        ctl.SetProxyUser(currentKey, options.proxyUser);
        ctl.SetProxyPassword(currentKey, options.proxyPassword);
    } else if (!options.socksHost.empty()) {
        ctl.SetAccessType(currentKey, lumo::ctlHTTPDownload::atSocks);
        ctl.SetSOCKSServer(currentKey, options.socksHost);
        ctl.SetSOCKSPort(currentKey, options.socksPort);
    }
    // Credentials are passed even when empty, which is what the control gets when -u is not given.
    ctl.SetUsername(currentKey, options.user);
    ctl.SetPassword(currentKey, options.password);
    // Text content type for memory mode, file type when -o was given, matching the two modes of
    // the usage text.
    ctl.Navigate(currentKey, options.url,
                 options.outFile.empty() ? lumo::ctlHTTPDownload::ctText : lumo::ctlHTTPDownload::ctFile);
    // Returns the exit code that finish passed to QCoreApplication::exit.
    return app.exec();
}
