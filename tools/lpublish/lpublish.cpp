// lpublish: what an update publisher needs to sign the version file that lchat and LUpdater trust.
//   lpublish keygen BASE
//   lpublish sign --key FILE --serial N --expires DATE [--comment TEXT] IN OUT
//   lpublish verify --pubkey FILE|KEY FILE
//   lpublish hash FILE
// Exit status 0; 1 refused or unreadable; 64 usage.
#include "PackageDigest.h"
#include "PublicKey.h"
#include "SecretKey.h"
#include "SignatureBlock.h"
#include "SignedFile.h"
#include "TrustedComment.h"
#include "VersionFileCheck.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace lumo;

namespace {

// Runs one publisher command, named by the first argument, over files on disk: key generation,
// signing a version file, verifying one, or hashing a package. main looks up the command, and
// Parse splits the remaining arguments into the options allowed for that command and positional
// arguments before the command function runs. Usage problems print the usage text to stderr and
// exit 64. Refusals, such as unreadable files, bad keys, existing outputs or failed checks, print
// a reason and exit 1, and so does any std::exception a command throws. Sign appends a
// SignatureBlock whose trusted comment carries the serial and expiry; Verify runs CheckVersionFile
// on a file with a given public key.
constexpr int ExitOk = 0, ExitRefused = 1, ExitUsage = 64;

const char* const Usage =
    "usage: lpublish keygen BASE\n"
    "       lpublish sign --key FILE --serial N --expires YYYY-MM-DDTHH:MM:SSZ [--comment TEXT] IN OUT\n"
    "       lpublish verify --pubkey FILE|KEY FILE\n"
    "       lpublish hash FILE\n";

// Reason and full usage text go to stderr, and the program exits 64.
int UsageError(const std::string& why)
{
    std::cerr << "lpublish: " << why << "\n" << Usage;
    return ExitUsage;
}

// Prints only the reason, without the usage text, and exits 1.
int Refused(const std::string& why)
{
    std::cerr << "lpublish: " << why << "\n";
    return ExitRefused;
}

// Returns nullopt only when opening fails; the error text then carries strerror(errno) from the
// failed open.
std::optional<std::string> ReadWhole(const std::string& path, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Writes `content` to a new file `path` with `mode`; an existing file is left alone.
bool WriteNew(const std::string& path, const std::string& content, mode_t mode, std::string& error)
{
    // O_CREAT with O_EXCL makes the open fail when anything already exists at the path, including
    // a symlink, so no existing file is ever truncated; the mode is still reduced by the umask.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    // Uses one write call; a short write counts as failure.
    bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // close always runs, even after a failed write, and its failure also fails the call; errno in
    // the message comes from whichever call failed last.
    written = ::close(fd) == 0 && written;
    if (!written)
        error = "cannot write " + path + ": " + std::strerror(errno);
    return written;
}

// Options ("--name VALUE" or "--name=VALUE") and positional arguments of one command.
struct Arguments {
    // Keys are stored without the leading "--", e.g. "serial".
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
};

// Arguments not starting with "--", such as "-h" or "-", are positional, and "--" alone ends
// option parsing. An option without "=" takes the next argument even if that starts with "--". For
// example, {"--serial=5", "in", "--key", "k", "out"} gives the options serial=5 and key=k and the
// positional arguments in and out. Unknown and repeated names are rejected.
std::optional<Arguments> Parse(const std::vector<std::string>& args, const std::vector<std::string>& known,
                               std::string& error)
{
    Arguments parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Size 2 means the argument is exactly "--".
        if (optionsEnded || !arg.starts_with("--") || arg.size() == 2) {
            if (arg == "--" && !optionsEnded)
                optionsEnded = true;
            else
                parsed.positional.push_back(arg);
            continue;
        }
        // "--serial=" yields an empty value, which is allowed here and left to the command to
        // reject.
        std::string name = arg.substr(2), value;
        std::size_t equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            error = "--" + name + " needs a value";
            return std::nullopt;
        }
        // The name is checked only after its value is taken, so a final "--bogus" with nothing
        // after it is reported as needing a value.
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            error = "unknown option --" + name;
            return std::nullopt;
        }
        if (!parsed.options.emplace(name, value).second) {
            error = "--" + name + " given twice";
            return std::nullopt;
        }
    }
    return parsed;
}

int Keygen(const Arguments& args)
{
    if (args.positional.size() != 1)
        return UsageError("keygen takes one BASE name");
    const std::string base = args.positional[0];
    const SecretKey key = SecretKey::Generate();
    std::string error;
    // This gives a readable refusal before anything is written; WriteNew's O_EXCL still refuses a
    // file that appears afterwards.
    if (std::filesystem::exists(base + ".pub") || std::filesystem::exists(base + ".key"))
        return Refused(base + ".pub or " + base + ".key exists; keys are never overwritten");
    // The secret key is created readable only by its owner (0600); the public key is
    // world-readable (0644).
    if (!WriteNew(base + ".key", key.FileText(), 0600, error) ||
        !WriteNew(base + ".pub", key.Public().FileText(), 0644, error))
        return Refused(error);
    // The public key is also printed in Base64, the form the message offers for UpdatePublicKey or
    // LUMO_UPDATE_PUBLIC_KEY.
    std::cout << "secret key (unencrypted, keep it private): " << base << ".key\n"
              << "public key: " << base << ".pub\n"
              << "key id " << KeyIdText(key.Id()) << "; for UpdatePublicKey or LUMO_UPDATE_PUBLIC_KEY:\n"
              << key.Public().Base64() << "\n";
    return ExitOk;
}

int Sign(const Arguments& args)
{
    if (args.positional.size() != 2)
        return UsageError("sign takes IN and OUT");
    // All argument checks, including the expiry time, happen before any file is read.
    for (const char* required : {"key", "serial", "expires"})
        if (!args.options.count(required))
            return UsageError(std::string("sign needs --") + required);
    const std::optional<std::uint64_t> serial = ParseSerial(args.options.at("serial"));
    if (!serial)
        return UsageError("--serial must be a number from 1 to 2^63-1");
    const std::string& expires = args.options.at("expires");
    const std::optional<std::chrono::sys_seconds> expiresAt = ParseExpires(expires);
    if (!expiresAt)
        return UsageError("--expires must be a UTC time YYYY-MM-DDTHH:MM:SSZ");
    const std::string comment = args.options.count("comment") ? args.options.at("comment") : "signed by lpublish";
    // A CR or LF anywhere in the comment is rejected.
    if (comment.find_first_of("\r\n") != std::string::npos)
        return UsageError("--comment must be one line");
    // Expiry is compared with the current time at signing, so a file that is already expired is
    // never written.
    if (*expiresAt <= std::chrono::system_clock::now())
        return Refused("--expires " + expires + " is not in the future: every client would refuse the file");

    std::string error;
    std::optional<std::string> keyText = ReadWhole(args.options.at("key"), error);
    if (!keyText)
        return Refused(error);
    std::optional<SecretKey> key = SecretKey::Parse(*keyText, &error);
    if (!key)
        return Refused(args.options.at("key") + ": " + error);

    const std::string& inPath = args.positional[0];
    std::optional<std::string> in = ReadWhole(inPath, error);
    if (!in)
        return Refused(error);
    // An input that already ends in a block, valid or damaged, is refused, so signatures never
    // stack.
    const SignedFile::Shape shape = SignedFile::Read(*in).shape;
    if (shape == SignedFile::Shape::Signed || shape == SignedFile::Shape::BadBlock)
        return Refused(inPath + " already ends in a signature block");

    // The block follows the file's own line ends, and starts on a line of its own.
    const std::size_t firstLf = in->find('\n');
    // The line end is taken from the first line: "a\r\nb" gives "\r\n", while "a\nb", a file with
    // no LF, or an LF at offset 0 gives "\n".
    const char* lineEnd = firstLf != std::string::npos && firstLf > 0 && (*in)[firstLf - 1] == '\r' ? "\r\n" : "\n";
    std::string message = *in;
    // A file that does not end in a line end gets one, so the block starts on its own line; that
    // added line end is part of the signed message.
    if (!message.empty() && message.back() != '\n')
        message += lineEnd;
    const SignatureBlock block =
        SignatureBlock::Sign(*key, message, TrustedComment::Format(*serial, expires), comment);
    const std::string out = message + block.Format(lineEnd);
    // The size is checked before OUT is opened, so an oversized result leaves OUT untouched.
    if (out.size() > MaxVersionFileSize)
        return Refused("the signed file would have " + std::to_string(out.size()) +
                       " bytes; clients accept at most 64 KiB");

    const std::string& outPath = args.positional[1];
    // Unlike keygen, OUT is truncated if it exists; it may even be IN, which has already been read
    // whole.
    std::ofstream file(outPath, std::ios::binary | std::ios::trunc);
    if (!(file << out) || !file.flush())
        return Refused("cannot write " + outPath + ": " + std::strerror(errno));
    std::cout << "signed " << inPath << " -> " << outPath << ": key id " << KeyIdText(key->Id()) << ", serial "
              << *serial << ", expires " << expires << "\n";
    return ExitOk;
}

int Verify(const Arguments& args)
{
    if (args.positional.size() != 1)
        return UsageError("verify takes one FILE");
    if (!args.options.count("pubkey"))
        return UsageError("verify needs --pubkey FILE|KEY");
    std::string error;
    const std::string& keyArg = args.options.at("pubkey");
    std::string keyText = keyArg;
    // An argument naming a regular file is read as the key file; anything else is parsed as the
    // key text itself.
    if (std::filesystem::is_regular_file(keyArg)) {
        std::optional<std::string> read = ReadWhole(keyArg, error);
        if (!read)
            return Refused(error);
        keyText = *read;
    }
    std::optional<PublicKey> key = PublicKey::Parse(keyText, &error);
    if (!key)
        return Refused("--pubkey: " + error);
    std::optional<std::string> file = ReadWhole(args.positional[0], error);
    if (!file)
        return Refused(error);
    const VersionFileVerdict verdict =
        CheckVersionFile(*file, UpdateTrust{&*key, false}, 0, std::chrono::system_clock::now());
    // Only the Signed outcome passes; any other outcome is refused with the checker's own reason.
    if (verdict.outcome != VersionFileVerdict::Outcome::Signed)
        return Refused(args.positional[0] + " refused: " + verdict.reason);
    std::cout << "signature verified, key id " << KeyIdText(key->Id()) << "\nserial " << verdict.serial
              << "\nexpires " << verdict.expires << "\n";
    return ExitOk;
}

int Hash(const Arguments& args)
{
    if (args.positional.size() != 1)
        return UsageError("hash takes one FILE");
    std::string error;
    // Prints the file's size and SHA-256 as "Size=" and "SHA256=" lines.
    std::optional<PackageDigest> digest = PackageDigest::OfFile(args.positional[0], &error);
    if (!digest)
        return Refused(error);
    std::cout << "Size=" << digest->size << "\nSHA256=" << digest->sha256 << "\n";
    return ExitOk;
}

} // namespace

int main(int argc, char** argv)
{
    // The program name is dropped; args[0] is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return UsageError("a command is needed");
    const std::string command = args[0];
    args.erase(args.begin());
    // Help is recognised only as the command word, not after a command.
    if (command == "--help" || command == "-h") {
        std::cout << Usage;
        return ExitOk;
    }
    struct Command {
        std::vector<std::string> options;
        int (*run)(const Arguments&);
    };
    // Each entry lists the option names its command accepts, so Parse rejects, for example, --key
    // given to verify.
    const std::map<std::string, Command> commands{
        {"keygen", {{}, Keygen}},
        {"sign", {{"key", "serial", "expires", "comment"}, Sign}},
        {"verify", {{"pubkey"}, Verify}},
        {"hash", {{}, Hash}},
    };
    auto found = commands.find(command);
    if (found == commands.end())
        return UsageError("unknown command " + command);
    std::string error;
    std::optional<Arguments> parsed = Parse(args, found->second.options, error);
    if (!parsed)
        return UsageError(error);
    // Any std::exception thrown while a command runs is reported as a refusal with exit status 1,
    // instead of ending the program.
    try {
        return found->second.run(*parsed);
    } catch (const std::exception& e) {
        return Refused(e.what());
    }
}
