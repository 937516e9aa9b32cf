// lhashtool end to end: the real program, its files, its output and its exit status.
#include "CCiphers.h"
#include "HashTable.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace lumo;
namespace fs = std::filesystem;

namespace {

// Holds what one run of the tool left behind: status is the exit code, or -1 when the child ended
// without a normal exit (for example by a signal).
struct ToolResult {
    int status = -1;
    std::string out, err;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, which is
// what a test sees when the tool wrote nothing there.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // The temporary stream truncates the file, writes the bytes and closes at the end of this
    // statement, so the file is complete before any child process reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class LHashTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the string's own buffer is passed; each test
        // gets a fresh folder of its own.
        std::string pattern = (fs::temp_directory_path() / "lhashtool-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(m_folder, ignored);
    }
    std::string File(const std::string& name) const { return (m_folder / name).string(); }

    // Runs the tool with the arguments and the input, without a shell.
    ToolResult Tool(std::vector<std::string> args, const std::string& input = {}, bool withKeyVariable = false)
    {
        // The same three capture files are reused by every run in a test, so each call overwrites
        // the last run's output; the results are copied into the returned ToolResult before the
        // next call.
        const std::string in = File(".in"), out = File(".out"), err = File(".err");
        writeFile(in, input);
        // The tool's path becomes argv[0]; execv runs exactly that path without searching PATH.
        args.insert(args.begin(), LHASHTOOL_PATH);
        // The pointers refer into the strings of args, which stays alive in this frame until execv
        // replaces the child.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // execv requires a null pointer to end the argument list.
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        // Only the child runs this branch: it points standard input, output and error at the
        // capture files before replacing itself with the tool.
        if (pid == 0) {
            const int fdIn = ::open(in.c_str(), O_RDONLY);
            const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fdIn, 0);
            ::dup2(fdOut, 1);
            ::dup2(fdErr, 2);
            // The key variable is set or removed explicitly so that the environment of whoever
            // runs the tests cannot change which key the tool uses.
            if (withKeyVariable)
                ::setenv(HashTable::kCryptKeyVariable, "from the environment", 1);
            else
                ::unsetenv(HashTable::kCryptKeyVariable);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ToolResult run;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // When execv fails the child exits with 127, which shows up here as an ordinary exit
        // status.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = readFile(out);
        run.err = readFile(err);
        return run;
    }

    fs::path m_folder;
};

// Five lines: two plain pairs, "list" whose value holds two fields and a trailing empty one,
// "alone" with no tab at all, and "empty" with a tab but nothing after it.
const std::string kInput = "b\tx\na\t1\nlist\tone\ttwo\t\nalone\nempty\t\n";
// Table order: "a" 97, "b" 98, "list" and "alone" and "empty" by their buckets.
std::string bucketSorted(std::vector<std::pair<std::string, std::string>> lines)
{
    // stable_sort keeps entries that share a bucket in the order given, matching the order within
    // a bucket; 512 buckets is the table a dump reads into, so a --size used at make time does not
    // change the expected text.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& x, const auto& y) {
        return BucketIndex(ComputeHash(x.first), 512) < BucketIndex(ComputeHash(y.first), 512);
    });
    std::string out;
    for (const auto& [key, rest] : lines)
        out += key + "\t" + rest + "\n";
    return out;
}

} // namespace

// Whatever format, key, value hashing or size the file was made with, a dump must print the same
// entries; dump options repeat only the format and key, since hashing and size matter only at make
// time.
TEST_F(LHashTool, MakeThenDumpInEveryFormat)
{
    const std::string expected = bucketSorted(
        {{"b", "x"}, {"a", "1"}, {"list", "one\ttwo\t"}, {"alone", ""}, {"empty", ""}});
    // One make/dump pair: the options added after "make FILE" and those added after "dump FILE".
    struct Case {
        std::vector<std::string> makeOptions, dumpOptions;
    };
    // Each case reuses t.dat, and make overwrites it, so every case starts from the same input.
    for (const Case& c : std::vector<Case>{{{}, {}},
                                           {{"--format", "cdf"}, {"--format", "cdf"}},
                                           {{"--hash-values"}, {}},
                                           {{"--format=cdf", "--hash-values"}, {"--format=cdf"}},
                                           {{"--key", "other key"}, {"--key", "other key"}},
                                           {{"--size", "1024"}, {}}}) {
        std::vector<std::string> make = {"make", File("t.dat")};
        make.insert(make.end(), c.makeOptions.begin(), c.makeOptions.end());
        std::vector<std::string> dump = {"dump", File("t.dat")};
        dump.insert(dump.end(), c.dumpOptions.begin(), c.dumpOptions.end());
        const ToolResult made = Tool(make, kInput);
        ASSERT_EQ(made.status, 0) << made.err;
        const ToolResult dumped = Tool(dump);
        ASSERT_EQ(dumped.status, 0) << dumped.err;
        // "alone" comes back with an empty value, the same as "empty", so a missing tab and an
        // empty value are indistinguishable after a round trip.
        EXPECT_EQ(dumped.out, expected);
        EXPECT_EQ(dumped.err, "");
    }
}

TEST_F(LHashTool, FilesHoldTheTableBytes)
{
    ASSERT_EQ(Tool({"make", File("cdf"), "--format", "cdf"}, "b\tx\na\t1\n").status, 0);
    // The cdf bytes are key, byte 02, value, with a comma between entries and none after the last;
    // "a" comes before "b" by bucket, not input order.
    EXPECT_EQ(readFile(File("cdf")), std::string("a\x02" "1,b\x02x", 7));
    ASSERT_EQ(Tool({"make", File("bin")}, "b\tx\na\t1\n").status, 0);
    // The default binary file is the cdf bytes passed through CipherText with the fixed default
    // key and 256.
    EXPECT_EQ(readFile(File("bin")), CCiphers::CipherText(std::string("a\x02" "1,b\x02x", 7), "Qm4kTr9w", 256));
    // With the environment variable set and no --key, its value is used as the key instead of the
    // default.
    ASSERT_EQ(Tool({"make", File("env")}, "b\tx\na\t1\n", true).status, 0);
    EXPECT_EQ(readFile(File("env")),
              CCiphers::CipherText(std::string("a\x02" "1,b\x02x", 7), "from the environment", 256));
    ASSERT_EQ(Tool({"make", File("hashed"), "--format", "cdf", "--hash-values"}, "b\tx\na\t1\n").status, 0);
    // Only the size is checked here, since the hashed values are not spelled out in this test.
    EXPECT_EQ(readFile(File("hashed")).size(), 39u);

    // The library reads what the tool wrote.
    HashTable table;
    // The library opens the tool's binary file with its own default key and finds the entry.
    ASSERT_TRUE(table.LoadFromDisk(File("bin"), hffBIN));
    EXPECT_EQ(table.Item("b"), Variant("x"));
}

TEST_F(LHashTool, WrongKeyGivesOtherEntries)
{
    ASSERT_EQ(Tool({"make", File("t"), "--key", "secret"}, kInput).status, 0);
    const ToolResult wrong = Tool({"dump", File("t")});
    // A wrong key is not detected: the dump succeeds and prints whatever the deciphered bytes
    // give.
    EXPECT_EQ(wrong.status, 0);
    EXPECT_EQ(wrong.out.find("list\tone"), std::string::npos);
    const ToolResult right = Tool({"dump", File("t"), "--key", "secret"});
    EXPECT_NE(right.out.find("list\tone\ttwo\t\n"), std::string::npos);
    // The key passed on the command line must not be echoed into the error output.
    EXPECT_EQ(right.err.find("secret"), std::string::npos);
}

TEST_F(LHashTool, JsonOutput)
{
    // The input carries a quote, a backslash, a value of two fields, the single byte E9 in a key
    // and the control byte 01, each of which JSON output must handle.
    ASSERT_EQ(Tool({"make", File("t")}, "b\tq\"uote\\\na\tone\ttwo\nc\xE9\tcontrol\x01\n").status, 0);
    const ToolResult run = Tool({"dump", File("t"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[\n"
                       "  [\"a\", [\"one\", \"two\"]],\n"
                       "  [\"b\", \"q\\\"uote\\\\\"],\n"
                       "  [\"c\xC3\xA9\", \"control\\u0001\"]\n"
                       "]\n");
    ASSERT_EQ(Tool({"make", File("empty"), "--format", "cdf"}, "only\n").status, 0);
    // A line without a tab still yields an entry, with an empty string value.
    EXPECT_EQ(Tool({"dump", File("empty"), "--format", "cdf", "--json"}).out, "[\n  [\"only\", \"\"]\n]\n");
}

TEST_F(LHashTool, Utf8AndBytes)
{
    // é in UTF-8 in, the byte E9 in the table, UTF-8 or the byte out.
    ASSERT_EQ(Tool({"make", File("t"), "--utf8"}, "caf\xC3\xA9\t\xE2\x82\xAC\n").status, 0);
    HashTable table;
    ASSERT_TRUE(table.LoadFromDisk(File("t"), hffBIN));
    // UTF-8 E2 82 AC (the euro sign) is stored as the single byte 80.
    EXPECT_EQ(table.Item("caf\xE9"), Variant("\x80")); // the euro sign of Windows-1252
    EXPECT_EQ(Tool({"dump", File("t"), "--utf8"}).out, "caf\xC3\xA9\t\xE2\x82\xAC\n");
    EXPECT_EQ(Tool({"dump", File("t")}).out, "caf\xE9\t\x80\n");

    // Without --utf8 the bytes pass unchanged.
    ASSERT_EQ(Tool({"make", File("raw")}, "caf\xC3\xA9\tx\n").status, 0);
    EXPECT_EQ(Tool({"dump", File("raw")}).out, "caf\xC3\xA9\tx\n");

    // A character that Windows-1252 lacks is refused, not replaced.
    const ToolResult lossy = Tool({"make", File("lossy"), "--utf8"}, "\xE4\xB8\xAD\tx\n");
    EXPECT_EQ(lossy.status, 1);
    EXPECT_FALSE(fs::exists(File("lossy")));
}

TEST_F(LHashTool, IgnoreCaseAndSize)
{
    ASSERT_EQ(Tool({"make", File("t"), "--ignore-case"}, "abc\tx\nd\xE9" "f\ty\n").status, 0);
    // Keys are upper-cased, including the byte E9 which becomes C9.
    EXPECT_EQ(Tool({"dump", File("t")}).out, bucketSorted({{"ABC", "x"}, {"D\xC9" "F", "y"}}));
    // Loading with --ignore-case folds keys of a file made without it.
    ASSERT_EQ(Tool({"make", File("u")}, "abc\tx\n").status, 0);
    EXPECT_EQ(Tool({"dump", File("u"), "--ignore-case"}).out, "ABC\tx\n");
    // One bucket keeps the input order in the file; a dump reads it into a table of default size.
    const std::string input = "zeta\t1\nalpha\t2\nmid\t3\nbeta\t4\n";
    ASSERT_EQ(Tool({"make", File("one"), "--size", "1", "--format", "cdf"}, input).status, 0);
    // With a single bucket every entry lands in it, so the cdf file keeps the input order exactly.
    EXPECT_EQ(readFile(File("one")), "zeta\x02" "1,alpha\x02" "2,mid\x02" "3,beta\x02" "4");
    EXPECT_EQ(Tool({"dump", File("one"), "--format", "cdf"}).out,
              bucketSorted({{"zeta", "1"}, {"alpha", "2"}, {"mid", "3"}, {"beta", "4"}}));
}

// Status 64 is a usage error, 1 a failure while running, 0 success; usage errors include options
// that do not apply to the command, such as --hash-values or --size for dump.
TEST_F(LHashTool, ExitStatus)
{
    writeFile(File("exists"), "x");
    fs::create_directory(File("dir"));
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int status;
    };
    // Blank lines and a key without a value are accepted, while a duplicate key or an empty key
    // fails the whole make.
    const std::vector<Case> cases = {
        {{}, "", 64},
        {{"list", File("t")}, "", 64},
        {{"make"}, "a\n", 64},
        {{"dump"}, "", 64},
        {{"make", File("t"), File("u")}, "a\n", 64},
        {{"make", File("t"), "--format", "xml"}, "a\n", 64},
        {{"make", File("t"), "--format"}, "a\n", 64},
        {{"make", File("t"), "--key"}, "a\n", 64},
        {{"make", File("t"), "--size", "0"}, "a\n", 64},
        {{"make", File("t"), "--size", "12x"}, "a\n", 64},
        {{"make", File("t"), "--json"}, "a\n", 64},
        {{"make", File("t"), "--verbose"}, "a\n", 64},
        {{"make", File("t"), "--utf8=yes"}, "a\n", 64},
        {{"dump", File("exists"), "--hash-values"}, "", 64},
        {{"dump", File("exists"), "--size", "5"}, "", 64},
        {{"dump", File("missing")}, "", 1},
        {{"dump", File("dir")}, "", 1},
        {{"make", File("no/such/folder/t")}, "a\tb\n", 1},
        {{"make", File("dir")}, "a\tb\n", 1},
        {{"make", File("dup")}, "a\t1\nb\t2\na\t3\n", 1},
        {{"make", File("emptykey")}, "\tvalue\n", 1},
        {{"make", File("fine")}, "a\t1\n\n\nb\n", 0},
        {{"dump", File("exists"), "--format", "cdf"}, "", 0},
        {{"--help"}, "", 0},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const ToolResult run = Tool(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << run.err;
        // A usage error must print the usage text; a runtime failure must print a message prefixed
        // with the program name.
        if (c.status == 64) {
            EXPECT_NE(run.err.find("usage: lhashtool"), std::string::npos);
        }
        if (c.status == 1) {
            EXPECT_NE(run.err.find("lhashtool: "), std::string::npos);
        }
    }
    // Failed makes leave no partial file, and a make aimed at a directory leaves the directory in
    // place.
    EXPECT_FALSE(fs::exists(File("dup")));
    EXPECT_FALSE(fs::exists(File("emptykey")));
    EXPECT_TRUE(fs::is_directory(File("dir")));
}

TEST_F(LHashTool, EmptyInputDeletesTheFile)
{
    ASSERT_EQ(Tool({"make", File("t")}, "a\t1\n").status, 0);
    ASSERT_TRUE(fs::exists(File("t")));
    // Empty input removes an existing table file rather than writing an empty one.
    EXPECT_EQ(Tool({"make", File("t")}, "").status, 0);
    EXPECT_FALSE(fs::exists(File("t")));
}
