// lfetch: reads addresses through clsAsyncTransfer, all at once, and prints each event.
#include "clsAsyncTransfer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QStringList>

#include <cstdio>
#include <optional>

using namespace lumo;

namespace {

// Exit statuses; 64 is the conventional sysexits code for a usage error.
constexpr int ExitAllRead = 0;
constexpr int ExitReadFailed = 1;
constexpr int ExitUsage = 64;

// Printed to standard output for --help, and to standard error after the message of a usage error.
const char* const Usage =
    "lfetch [--as file|picture|picture16|picture32|bytes] [--key KEY] [--data TEXT] [-q] ADDRESS...\n"
    "  one read per address (http, https, file: or a local path), all at once, through the transfer\n"
    "  library; one line per event on standard output, fields separated by tabs:\n"
    "    KEY  TYPE  READ/MAX  progress\n"
    "    KEY  TYPE  READ/MAX  STATUSCODE STATUS  [the file's path | WIDTHxHEIGHT | LENGTH sha256 HEX]\n"
    "  --as    the kind of read (default file); a file stays where its path says, for the caller\n"
    "  --key   keys KEY1, KEY2, ... in the order of the addresses (default: the address itself)\n"
    "  --data  the text that every event of every read carries\n"
    "  -q      no progress lines\n"
    "exit status: 0 every read succeeded, 1 a read failed or was refused, 64 usage\n";

struct Options {
    // An empty key means each address is its own key.
    int type = dftFile;
    QString key;
    QString data;
    bool quiet = false;
    QStringList addresses;
};

// Maps an --as name to the transfer library's type constant. Any other name gives nullopt, which
// the caller turns into a usage error.
std::optional<int> TypeOf(const QString& name)
{
    const std::pair<const char*, int> types[] = {{"file", dftFile}, {"picture", dftPicture}, {"picture16", dftPicture16},
                                                 {"picture32", dftPicture32}, {"bytes", dftByteArray}};
    for (const auto& [text, type] : types)
        if (name == QLatin1String(text))
            return type;
    return std::nullopt;
}

int UsageError(const QString& message)
{
    std::fprintf(stderr, "lfetch: %s\n%s", qPrintable(message), Usage);
    return ExitUsage;
}

// An exit status when the command line is not to be run.
std::optional<int> ParseArguments(const QStringList& args, Options& options)
{
    // Starts at 1 to skip the program's own name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Consumes the next argument as this option's value by advancing i. It gives nullopt when
        // the option is the last argument.
        auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // --help ends parsing with status 0 before any address is required.
        if (arg == "--help") {
            std::fputs(Usage, stdout);
            return ExitAllRead;
        } else if (arg == "--as") {
            const auto name = value();
            const auto type = name ? TypeOf(*name) : std::nullopt;
            if (!type)
                return UsageError("--as needs file, picture, picture16, picture32 or bytes");
            options.type = *type;
        } else if (arg == "--key") {
            const auto key = value();
            // A key of only whitespace, such as " ", is refused like a missing one.
            if (!key || key->trimmed().isEmpty())
                return UsageError("--key needs a key");
            options.key = *key;
        } else if (arg == "--data") {
            const auto data = value();
            if (!data)
                return UsageError("--data needs a text");
            options.data = *data;
        } else if (arg == "-q") {
            options.quiet = true;
        } else if (arg.size() > 1 && arg.startsWith('-')) {
            return UsageError("unknown option " + arg);
        } else {
            options.addresses.append(arg);
        }
    }
    // Valid options without any address are still a usage error.
    if (options.addresses.isEmpty())
        return UsageError("no address");
    return std::nullopt;
}

// Files give their path, and bytes give "LENGTH sha256 HEX" (for example, "200000 sha256 …").
// Every other type is read as a QImage and gives "WIDTHxHEIGHT".
QString Detail(int type, const QVariant& value)
{
    if (type == dftFile)
        return value.toString();
    if (type == dftByteArray) {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("%1 sha256 %2")
            .arg(bytes.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
    }
    const QImage image = value.value<QImage>();
    return QStringLiteral("%1x%2").arg(image.width()).arg(image.height());
}

void PrintLine(const QString& line)
{
    std::fputs(qPrintable(line + '\n'), stdout);
    // Flushing after each line lets a process reading the pipe see each event as it happens.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (const auto status = ParseArguments(app.arguments(), options))
        return *status;

    // pending counts accepted reads. Each completion decrements it, and the last one quits the
    // event loop.
    int pending = 0;
    bool failed = false;
    clsAsyncTransfer transfer;
    auto head = [](const QString& key, int type, const AsyncProperty& record) {
        // For example, key "K1" with 4096 of 200000 bytes read gives
        // "K1<TAB>TYPE<TAB>4096/200000<TAB>".
        return QStringLiteral("%1\t%2\t%3/%4\t").arg(key).arg(type).arg(record.BytesRead).arg(record.BytesMax);
    };
    QObject::connect(&transfer, &clsAsyncTransfer::FileReadProgress,
                     [&](const QString& key, int type, AsyncProperty& record, const QString&) {
                         if (!options.quiet)
                             PrintLine(head(key, type, record) + "progress");
                     });
    QObject::connect(&transfer, &clsAsyncTransfer::FileReadComplete,
                     [&](const QString& key, int type, AsyncProperty& record, const QString&) {
                         QString line = head(key, type, record) + QString::number(record.StatusCode) + ' ' + record.Status;
                         // StatusCode 0 is success and adds the detail field. Any other code marks
                         // the run failed and leaves the line with four fields.
                         if (record.StatusCode == 0)
                             line += '\t' + Detail(type, record.Value);
                         else
                             failed = true;
                         PrintLine(line);
                         if (--pending == 0)
                             app.quit();
                     });

    for (qsizetype i = 0; i < options.addresses.size(); ++i) {
        const QString& address = options.addresses[i];
        // With --key K and three addresses the keys are K1, K2 and K3. Without --key, the address
        // is the key.
        const QString key = options.key.isEmpty() ? address : options.key + QString::number(i + 1);
        // A refused read is not counted in pending and never gets a completion event.
        if (transfer.DownloadFile(key, address, options.type, options.data)) {
            ++pending;
        } else {
            std::fprintf(stderr, "lfetch: %s: refused (an empty key, a key with \"|\", the same key twice, or a "
                                 "scheme other than http, https and file)\n", qPrintable(address));
            failed = true;
        }
    }
    // With no accepted read nothing would ever call quit, so the event loop is not entered.
    if (pending > 0)
        app.exec();
    // A single refusal or non-zero status is enough for exit status 1.
    return failed ? ExitReadFailed : ExitAllRead;
}
