// Saving and loading tables: the exact bytes of both formats, the reader's rules, the atomic
// replacement of the file, the crypt key setting, and damaged files.
#include "CCiphers.h"
#include "HashTable.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace lumo;
namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the XXXXXX in place, which is why the pattern is passed as a writable
        // buffer.
        std::string pattern = (fs::temp_directory_path() / "hashtable-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempFolder()
    {
        // The folder and everything in it are removed, and any errors are ignored so that the
        // destructor cannot throw.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // File("") yields the folder path itself with a trailing separator. Tests use it to name the
    // folder.
    std::string File(const std::string& name) const { return (m_path / name).string(); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_path))
            names.push_back(entry.path().filename().string());
        // The names are sorted so that listings compare equal whatever order the directory
        // returns.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_path;
};

std::string readFile(const std::string& path)
{
    // If the file is missing, nothing is read, so the result is an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Entries of a table in table order as (key, value) pairs.
std::vector<std::pair<std::string, Variant>> entries(const HashTable& table)
{
    std::vector<std::pair<std::string, Variant>> out;
    // An empty table returns here before Keys() and Values() are called.
    if (table.Count() == 0)
        return out;
    const VariantArray keys = table.Keys(), values = table.Values();
    for (std::size_t i = 0; i < keys.Size(); ++i)
        out.emplace_back(keys.At(i).Text(), values.At(i));
    return out;
}

Variant texts(std::vector<std::string> elements)
{
    std::vector<Variant> values;
    for (auto& e : elements)
        values.emplace_back(std::move(e));
    // The result is a one-dimensional array of text Variants.
    return Variant(VariantArray(std::move(values)));
}

// This is the plain file of {a: 1, b: x}: records are separated by ",", and key and value by byte
// 02. The literal is split after \x02 so that "1" is not read into the hex escape, and the length
// of 7 is given outright.
const std::string kSevenBytes("a\x02" "1,b\x02x", 7);
// This is the same table with hash values. Each key and value is "$S$" plus its encoded form from
// the EncodingExamples test, with its CR LF, giving 39 bytes.
const std::string kThirtyNineBytes("$S$YQ--\r\n\x02$S$MQ--\r\n,$S$Yg--\r\n\x02$S$eA--\r\n", 39);

class ScopedEnv {
public:
    // The previous value is saved, and the variable is then set or unset. Only the name pointer is
    // stored, so the name must outlive the object.
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

TEST(HashTableFiles, ExampleFilesByteForByte)
{
    // Unsetting the key variable makes the hffBIN cases use the default key.
    ScopedEnv noOverride(HashTable::kCryptKeyVariable, nullptr);
    struct Case {
        bool hashValues;
        EHTFileFormats format;
        std::string plain;
    };
    // The table order puts "a" before "b" although "b" was added first.
    for (const Case& c : std::vector<Case>{{false, hffCDF, kSevenBytes},
                                           {true, hffCDF, kThirtyNineBytes},
                                           {false, hffBIN, kSevenBytes},
                                           {true, hffBIN, kThirtyNineBytes}}) {
        SCOPED_TRACE(std::to_string(c.hashValues) + std::string(" ") + std::to_string(c.format));
        TempFolder folder;
        HashTable table;
        table.Add("b", Variant("x"));
        table.Add("a", Variant(1));
        table.SetHashValues(c.hashValues);
        const std::string path = folder.File("table.dat");
        EXPECT_TRUE(table.SaveToDisk(path, c.format).IsEmpty());
        EXPECT_EQ(table.LastFileError(), "");
        // hffBIN is the hffCDF bytes enciphered with the default key and N = 256.
        const std::string expected =
            c.format == hffCDF ? c.plain : CCiphers::CipherText(c.plain, "Qm4kTr9w", 256);
        EXPECT_EQ(readFile(path), expected);
        // After a successful save, the target is the only name in the folder.
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"table.dat"}); // no temporary left

        HashTable loaded;
        EXPECT_TRUE(loaded.LoadFromDisk(path, c.format));
        // The number 1 comes back as the text "1", because values are stored as text.
        EXPECT_EQ(entries(loaded),
                  (std::vector<std::pair<std::string, Variant>>{{"a", Variant("1")}, {"b", Variant("x")}}));
    }
}

TEST(HashTableFiles, DefaultFormatsDifferBetweenSaveAndLoad)
{
    TempFolder folder;
    HashTable table;
    table.Add("key", Variant("value"));
    // Without a format, SaveToDisk enciphers. LoadFromDisk without a format reads plain text, so
    // the key is not found.
    table.SaveToDisk(folder.File("t"));
    EXPECT_EQ(readFile(folder.File("t")), CCiphers::CipherText(std::string("key\x02value"), "Qm4kTr9w", 256));
    HashTable plain;
    plain.LoadFromDisk(folder.File("t"));
    EXPECT_FALSE(plain.Exists("key"));
    HashTable enciphered;
    EXPECT_TRUE(enciphered.LoadFromDisk(folder.File("t"), hffBIN));
    EXPECT_EQ(enciphered.Item("key"), Variant("value"));
}

TEST(HashTableFiles, RoundTripsInEveryFormat)
{
    const std::vector<std::pair<std::string, Variant>> source = {
        {"plain", Variant("text")},
        {"number", Variant(42)},
        {"double", Variant(2.5)},
        {"flag", Variant(true)},
        {"empty", Variant()},
        {"emptytext", Variant("")},
        {"array", texts({"one", "two", "", "three"})},
        {"array-empty-last", texts({"x", ""})},
        {"array-commas", texts({"a,b", std::string("c\x02" "d", 3), "\r\n"})},
        {"no-elements", texts({})},
        {"one-empty", texts({""})},
        {"two-empty", texts({"", ""})},
        {"numbers", Variant(VariantArray(std::vector<Variant>{Variant(1), Variant(2.5), Variant()}))},
        {"bytes", Variant(ToBytes("raw"))},
        {"high \xE9\xFF", Variant("\x80\x81\xFE")},
        {"long", Variant(std::string(5000, 'L'))},
    };
    // Keys and values holding "," or byte 02 are saved only with hash values on, because the plain
    // form splits on those separators.
    const std::vector<std::pair<std::string, Variant>> separators = {
        {"comma,key", Variant("comma,value")},
        {std::string("two\x02key", 7), Variant(std::string("two\x02value", 9))},
        {" spaced ", Variant(" value ")},
        {"$S$looks encoded", Variant("$S$YQ--")},
    };
    // A loaded value is always text or an array of texts. Arrays keep their elements as text,
    // bytes come back as their text, objects as empty text, and every other value comes back as
    // its ToText form.
    auto expectedValue = [](const Variant& value) -> Variant {
        switch (value.Type()) {
        case VarType::Array: {
            std::vector<Variant> out;
            for (const Variant& e : value.Array().Elements())
                out.emplace_back(e.IsBytes() ? ToText(e.ByteData()) : e.ToText());
            return Variant(VariantArray(std::move(out)));
        }
        case VarType::Object:
            return Variant("");
        case VarType::ByteArray:
            return Variant(ToText(value.ByteData()));
        default:
            return Variant(value.ToText());
        }
    };
    for (bool hashValues : {false, true})
        for (EHTFileFormats format : {hffCDF, hffBIN}) {
            SCOPED_TRACE(std::string(hashValues ? "hashed " : "plain ") + (format == hffCDF ? "CDF" : "BIN"));
            TempFolder folder;
            HashTable table;
            table.SetHashValues(hashValues);
            for (const auto& [key, value] : source)
                table.Add(key, value);
            if (hashValues)
                for (const auto& [key, value] : separators)
                    table.Add(key, value);
            ASSERT_TRUE(table.SaveToDisk(folder.File("t"), format).IsEmpty()) << table.LastFileError();
            HashTable loaded;
            ASSERT_TRUE(loaded.LoadFromDisk(folder.File("t"), format));
            ASSERT_EQ(loaded.Count(), table.Count());
            const auto before = entries(table), after = entries(loaded);
            // This compares pair by pair, relying on both tables listing the same keys in the same
            // order.
            for (std::size_t i = 0; i < before.size(); ++i) {
                EXPECT_EQ(after[i].first, before[i].first);
                EXPECT_EQ(after[i].second, expectedValue(before[i].second)) << before[i].first;
            }
        }
}

TEST(HashTableFiles, ObjectValuesAreWrittenAsKeysAlone)
{
    for (bool hashValues : {false, true}) {
        TempFolder folder;
        HashTable table;
        table.SetHashValues(hashValues);
        // An object value and a null reference are both written as the key alone, with no 02
        // separator.
        table.SetItemRef("b", std::make_shared<VariantObject>());
        table.SetItemRef("a", nullptr);
        table.SaveToDisk(folder.File("t"), hffCDF);
        EXPECT_EQ(readFile(folder.File("t")), hashValues ? "$S$YQ--\r\n,$S$Yg--\r\n" : "a,b");
        HashTable loaded;
        loaded.LoadFromDisk(folder.File("t"), hffCDF);
        EXPECT_EQ(entries(loaded),
                  (std::vector<std::pair<std::string, Variant>>{{"a", Variant("")}, {"b", Variant("")}}));
    }
}

TEST(HashTableFiles, SeparatorsDoNotSurviveWithoutHashValues)
{
    TempFolder folder;
    HashTable table;
    table.Add("comma,key", Variant("v"));
    table.Add("k", Variant("comma,value"));
    table.SaveToDisk(folder.File("t"), hffCDF);
    HashTable loaded;
    loaded.LoadFromDisk(folder.File("t"), hffCDF);
    // The comma in the key splits that record in the plain form, so the original key is lost.
    EXPECT_FALSE(loaded.Exists("comma,key"));
    EXPECT_NE(loaded.Item("k"), Variant("comma,value"));
}

TEST(HashTableFiles, ReaderRules)
{
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::pair<std::string, Variant>> expected;
        bool ignoreCase = false;
    };
    // "$A$" marks an array whose elements are encoded together.
    const std::string encodedArray = "$A$" + std::string("b25lAHR3bw--\r\n"); // "one\0two"
    const std::vector<Case> cases = {
        {"trailing CR LF pairs", "a\x02x\r\n\r\n\r\n", {{"a", Variant("x")}}},
        {"only CR LF", "\r\n", {}},
        {"single CR", "\r", {{"\r", Variant("")}}},
        {"key alone, trimmed", "  k  ", {{"k", Variant("")}}},
        {"plain record not trimmed", " k \x02 v ", {{" k ", Variant(" v ")}}},
        {"parts after the second ignored", "k\x02v\x02w\x02z", {{"k", Variant("v")}}},
        {"first record wins", "k\x02one,k\x02two,k", {{"k", Variant("one")}}},
        {"empty keys skipped", ",\x02v,,k\x02v2,", {{"k", Variant("v2")}}},
        {"array then key alone dropped", "a\x02" + encodedArray + ",lone,b\x02x",
         {{"a", texts({"one", "two"})}, {"b", Variant("x")}}},
        {"key alone before array kept", "lone,a\x02" + encodedArray,
         {{"a", texts({"one", "two"})}, {"lone", Variant("")}}},
        {"array key trimmed", " a \x02" + encodedArray, {{"a", texts({"one", "two"})}}},
        {"marker alone is text", "a\x02$A$", {{"a", Variant("$A$")}}},
        {"encoded key and value", "$S$YWJj\r\n\x02$S$eA--", {{"abc", Variant("x")}}},
        {"encoded key alone", "$S$YWJj", {{"abc", Variant("")}}},
        {"encoded empty value", "k\x02$S$", {{"k", Variant("")}}},
        {"no elements", "a\x02$A$-", {{"a", texts({})}}},
        {"one empty element", "a\x02$A$--", {{"a", texts({""})}}},
        {"ignore case upper-cases", "abc\x02x,ABC\x02y", {{"ABC", Variant("x")}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder.File("t"), c.file);
        HashTable table;
        table.SetIgnoreCase(c.ignoreCase);
        EXPECT_TRUE(table.LoadFromDisk(folder.File("t"), hffCDF));
        auto expected = c.expected;
        // The expected pairs are sorted by BucketIndex(ComputeHash(key), 512), the order the
        // loaded table is expected to list its entries in.
        std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) {
            return BucketIndex(ComputeHash(x.first), 512) < BucketIndex(ComputeHash(y.first), 512);
        });
        EXPECT_EQ(entries(table), expected);
    }
}

TEST(HashTableFiles, LoadEmptiesTheTableFirstAndReportsMissingFiles)
{
    TempFolder folder;
    HashTable table;
    table.Add("old", 1);
    // A failed load still empties the table and sets LastFileError.
    EXPECT_FALSE(table.LoadFromDisk(folder.File("missing")));
    EXPECT_EQ(table.Count(), 0);
    EXPECT_NE(table.LastFileError(), "");

    table.Add("old", 1);
    // Format 2 is not a known format. Loading still fails on the missing file and empties the
    // table.
    EXPECT_FALSE(table.LoadFromDisk(folder.File("missing"), static_cast<EHTFileFormats>(2)));
    EXPECT_EQ(table.Count(), 0);

    writeFile(folder.File("empty"), "");
    table.Add("old", 1);
    // An empty file loads successfully and leaves no entries.
    EXPECT_TRUE(table.LoadFromDisk(folder.File("empty")));
    EXPECT_EQ(table.Count(), 0);

    // A folder is not a readable table, and a FIFO neither (without waiting for a writer).
    EXPECT_FALSE(table.LoadFromDisk(folder.File("")));
    ASSERT_EQ(::mkfifo(folder.File("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(table.LoadFromDisk(folder.File("fifo")));
    // A NUL byte in the path makes the load fail.
    EXPECT_FALSE(table.LoadFromDisk(folder.File("t") + std::string(1, '\0')));
}

TEST(HashTableFiles, SavingAnEmptyTableDeletesTheFile)
{
    TempFolder folder;
    HashTable table;
    // Saving an empty table is a success, an empty Variant, and leaves no file at the path.
    EXPECT_TRUE(table.SaveToDisk(folder.File("none")).IsEmpty());
    EXPECT_FALSE(fs::exists(folder.File("none")));

    table.Add("k", Variant("v"));
    table.SaveToDisk(folder.File("t"));
    ASSERT_TRUE(fs::exists(folder.File("t")));
    table.RemoveAll();
    // Once the table is emptied, a save removes the file it wrote before.
    EXPECT_TRUE(table.SaveToDisk(folder.File("t")).IsEmpty());
    EXPECT_FALSE(fs::exists(folder.File("t")));
}

TEST(HashTableFiles, ASmallerTableWritesAShorterFile)
{
    TempFolder folder;
    HashTable table;
    table.Add("a", Variant(std::string(300, 'x')));
    table.Add("b", Variant("y"));
    table.Add("c", Variant(std::string(300, 'z')));
    table.SaveToDisk(folder.File("t"), hffCDF);
    table.Remove("a");
    table.Remove("c");
    table.SaveToDisk(folder.File("t"), hffCDF);
    // The file holds only the new record, so nothing of the longer earlier content remains.
    EXPECT_EQ(readFile(folder.File("t")), std::string("b\x02y", 3));
}

TEST(HashTableFiles, ValuesWithoutTextFormAreRefusedAndTheFileKept)
{
    // A 2x2 array is refused even though every element is text.
    VariantArray twoD(2, 2);
    for (std::size_t i = 0; i < 4; ++i)
        twoD.At(i) = Variant("t");
    const std::vector<std::pair<const char*, Variant>> refused = {
        {"null", Variant(NullValue{})},
        {"two-dimensional", Variant(twoD)},
        {"nested array", Variant(VariantArray(std::vector<Variant>{texts({"x"})}))},
        {"object element", Variant(VariantArray(std::vector<Variant>{Variant(std::make_shared<VariantObject>())}))},
        {"null element", Variant(VariantArray(std::vector<Variant>{Variant(NullValue{})}))},
    };
    for (const auto& [what, value] : refused) {
        SCOPED_TRACE(what);
        TempFolder folder;
        writeFile(folder.File("t"), "previous content");
        HashTable table;
        table.Add("fine", Variant("v"));
        table.Add("bad", value);
        const Variant result = table.SaveToDisk(folder.File("t"), hffCDF);
        ASSERT_FALSE(result.IsEmpty());
        EXPECT_FALSE(result.Boolean());
        // The error names the offending key in double quotes.
        EXPECT_NE(table.LastFileError().find("\"bad\""), std::string::npos);
        // The refused save leaves the old content in place and no temporary file in the folder.
        EXPECT_EQ(readFile(folder.File("t")), "previous content");
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"t"});
    }
}

TEST(HashTableFiles, ZeroBytesTheCipherWouldChangeAreRefused)
{
    // The key stands first in the table's text, so its byte i is enciphered at position i + 1.
    const std::string cryptKey = "zero byte key";
    // The key stands first in the text, so its byte i is enciphered with stream[i]. lost is the
    // first index whose stream value is 255, and kept is the first index whose value is not.
    const std::vector<std::int16_t> stream = CCiphers::KeyStream(cryptKey, 256, 400);
    std::size_t lost = 0, kept = 0;
    while (lost < stream.size() && stream[lost] != 255)
        ++lost;
    while (kept < stream.size() && stream[kept] == 255)
        ++kept;
    ASSERT_LT(lost, stream.size()) << "no position with keystream 255 in the first 400";
    // The key has at bytes of 'k', then a NUL at index at, then a tail.
    auto keyWithZeroAt = [](std::size_t at) { return std::string(at, 'k') + '\0' + "tail"; };

    struct Case {
        const char* what;
        std::string key;
        bool hashValues;
        bool saved;
    };
    // A NUL under a stream value of 255 would come back as byte 1, so that save must be refused.
    // With hash values the key is written encoded and holds no NUL.
    const std::vector<Case> cases = {
        {"zero where the keystream is 255", keyWithZeroAt(lost), false, false},
        {"zero elsewhere", keyWithZeroAt(kept), false, true},
        {"zero kept out by the text encoding", keyWithZeroAt(lost), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder.File("t"), "previous content");
        HashTable table;
        table.CryptKey(cryptKey);
        table.SetHashValues(c.hashValues);
        table.Add(c.key, Variant("value"));
        const Variant result = table.SaveToDisk(folder.File("t"), hffBIN);
        if (!c.saved) {
            ASSERT_FALSE(result.IsEmpty());
            EXPECT_FALSE(result.Boolean());
            EXPECT_NE(table.LastFileError().find("zero byte"), std::string::npos);
            EXPECT_EQ(readFile(folder.File("t")), "previous content");
            EXPECT_EQ(folder.Names(), std::vector<std::string>{"t"});
            continue;
        }
        ASSERT_TRUE(result.IsEmpty()) << table.LastFileError();
        HashTable loaded;
        loaded.CryptKey(cryptKey);
        ASSERT_TRUE(loaded.LoadFromDisk(folder.File("t"), hffBIN));
        EXPECT_EQ(loaded.Count(), 1);
        EXPECT_EQ(loaded.Item(c.key), Variant("value"));
    }
}

TEST(HashTableFiles, FailedSavesReportAndLeaveNothingBehind)
{
    TempFolder folder;
    HashTable table;
    table.Add("k", Variant("v"));

    // The target is a folder: it cannot be replaced.
    fs::create_directory(folder.File("dir"));
    Variant result = table.SaveToDisk(folder.File("dir"), hffCDF);
    ASSERT_FALSE(result.IsEmpty());
    EXPECT_FALSE(result.Boolean());
    EXPECT_NE(table.LastFileError(), "");
    // After the refused save, the folder is still a folder and no temporary file is left beside
    // it.
    EXPECT_TRUE(fs::is_directory(folder.File("dir")));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"dir"});

    // A folder that does not exist.
    result = table.SaveToDisk(folder.File("no/such/folder/t"), hffCDF);
    EXPECT_FALSE(result.IsEmpty());

    // An unknown format writes nothing.
    result = table.SaveToDisk(folder.File("t"), static_cast<EHTFileFormats>(7));
    EXPECT_FALSE(result.IsEmpty());
    EXPECT_FALSE(fs::exists(folder.File("t")));

    // A name with a NUL byte would name another file to the system.
    result = table.SaveToDisk(folder.File("t") + std::string(1, '\0') + "rest", hffCDF);
    EXPECT_FALSE(result.IsEmpty());
    EXPECT_FALSE(fs::exists(folder.File("t")));

    // A success clears the last error.
    EXPECT_TRUE(table.SaveToDisk(folder.File("t"), hffCDF).IsEmpty());
    EXPECT_EQ(table.LastFileError(), "");
}

TEST(HashTableFiles, SaveReplacesTheFileKeepsItsModeAndFollowsLinks)
{
    TempFolder folder;
    writeFile(folder.File("target"), "old content that is longer than the new one");
    ::chmod(folder.File("target").c_str(), 0640);
    // The link is relative, so it resolves inside the folder.
    fs::create_symlink("target", folder.File("link"));
    struct stat before{};
    ::stat(folder.File("target").c_str(), &before);

    HashTable table;
    table.Add("k", Variant("v"));
    EXPECT_TRUE(table.SaveToDisk(folder.File("link"), hffCDF).IsEmpty()) << table.LastFileError();
    EXPECT_TRUE(fs::is_symlink(folder.File("link")));
    EXPECT_EQ(readFile(folder.File("target")), std::string("k\x02v", 3));
    struct stat after{};
    ::stat(folder.File("target").c_str(), &after);
    // The new file gets the old file's permission bits 0640.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // A different inode shows that the file was replaced, not rewritten in place. The link still
    // names it.
    EXPECT_NE(after.st_ino, before.st_ino); // a new file took the old one's place
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link", "target"}));
}

// Runs check in a child process without root's right to write every file; true when it held.
bool unprivileged(const std::function<bool()>& check)
{
    // A process that is not root already lacks that right, so the check runs in place.
    if (::geteuid() != 0)
        return check();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group is set before the user, because after setuid the process can no longer change
        // its group. _exit keeps the child from running the parent's exit handlers.
        const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && check();
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(HashTableFiles, ReadOnlyFilesAreNeitherReplacedNorDeleted)
{
    TempFolder folder;
    // The folder allows new files for the id-65534 child. Refusals therefore come only from the
    // files' own modes.
    ASSERT_EQ(::chmod(folder.File("").c_str(), 0777), 0); // the folder itself allows new files
    const std::string kept = folder.File("kept"), open = folder.File("open");
    for (const std::string& path : {kept, open}) {
        writeFile(path, "previous content");
        // "kept" is made read-only (0444), and "open" stays writable (0666).
        ASSERT_EQ(::chmod(path.c_str(), path == kept ? 0444 : 0666), 0);
    }
    struct Case {
        const char* what;
        bool empty;
        std::string path;
        bool saved;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"replace read-only", false, kept, false, "previous content"},
        {"delete read-only", true, kept, false, "previous content"},
        {"replace writable", false, open, true, std::string("k\x02v", 3)},
        {"delete writable", true, open, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(unprivileged([&] {
            HashTable table;
            if (!c.empty)
                table.Add("k", Variant("v"));
            const Variant result = table.SaveToDisk(c.path, hffCDF);
            return result.IsEmpty() == c.saved && table.LastFileError().empty() == c.saved;
        }));
        // A read-only file survives both an attempted replacement and an attempted deletion.
        EXPECT_EQ(fs::exists(c.path), !c.after.empty());
        if (!c.after.empty()) {
            EXPECT_EQ(readFile(c.path), c.after);
        }
    }
    // Only "kept" remains, because the last case deleted "open" and no temporary files were left.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"kept"});
}

TEST(HashTableFiles, CryptKeyAndItsSetting)
{
    TempFolder folder;
    const std::string plain("k\x02v", 3);
    {
        // The environment variable supplies the key when no key was set on the table.
        ScopedEnv env(HashTable::kCryptKeyVariable, "host key");
        HashTable table;
        table.Add("k", Variant("v"));
        table.SaveToDisk(folder.File("host"), hffBIN);
        EXPECT_EQ(readFile(folder.File("host")), CCiphers::CipherText(plain, "host key", 256));

        // Setting an empty key explicitly overrides the variable, and the empty key itself is
        // used.
        EXPECT_TRUE(table.CryptKey("").IsEmpty());
        table.SaveToDisk(folder.File("empty-key"), hffBIN);
        EXPECT_EQ(readFile(folder.File("empty-key")), CCiphers::CipherText(plain, "", 256));
    }
    {
        // An empty variable gives the default key.
        ScopedEnv env(HashTable::kCryptKeyVariable, "");
        HashTable table;
        table.Add("k", Variant("v"));
        table.SaveToDisk(folder.File("default"), hffBIN);
        EXPECT_EQ(readFile(folder.File("default")), CCiphers::CipherText(plain, "Qm4kTr9w", 256));

        // The default key does not read the host key's file; the right key does.
        HashTable reader;
        reader.LoadFromDisk(folder.File("host"), hffBIN);
        // Reading with the wrong key must not yield the entry as saved.
        EXPECT_FALSE(reader.Exists("k") && reader.Item("k") == Variant("v"));
        reader.CryptKey("host key");
        reader.LoadFromDisk(folder.File("host"), hffBIN);
        EXPECT_EQ(reader.Item("k"), Variant("v"));
    }
}

TEST(HashTableFiles, EncipheredTablesLongerThanOneBlockSurvive)
{
    std::mt19937 random(3);
    for (bool hashValues : {false, true}) {
        SCOPED_TRACE(hashValues);
        TempFolder folder;
        HashTable table;
        table.SetHashValues(hashValues);
        for (int i = 0; i < 3000; ++i) {
            std::string value(1 + random() % 40, 'a');
            for (char& c : value)
                c = static_cast<char>('a' + random() % 26);
            table.Add(std::string("key") + std::to_string(i), Variant(value));
        }
        table.SaveToDisk(folder.File("plain"), hffCDF);
        table.SaveToDisk(folder.File("bin"), hffBIN);
        const std::string plain = readFile(folder.File("plain"));
        const std::string bin = readFile(folder.File("bin"));
        // The plain text spans more than two blocks, so later blocks are checked on load too.
        ASSERT_GT(plain.size(), 2u * CCiphers::kBlockLength);
        // Enciphering keeps the length exactly.
        ASSERT_EQ(bin.size(), plain.size());
        EXPECT_EQ(bin.substr(0, CCiphers::kBlockLength),
                  CCiphers::CipherText(plain.substr(0, CCiphers::kBlockLength), "Qm4kTr9w", 256));
        HashTable loaded;
        ASSERT_TRUE(loaded.LoadFromDisk(folder.File("bin"), hffBIN));
        EXPECT_EQ(entries(loaded), entries(table));
    }
}

TEST(HashTableFiles, DamagedFilesLoadWithoutHarm)
{
    std::mt19937 random(17);
    TempFolder folder;
    HashTable source;
    source.SetHashValues(true);
    for (int i = 0; i < 200; ++i)
        source.Add(std::string("k") + std::to_string(i), i % 3 ? Variant(std::string("value ") + std::to_string(i)) : texts({"a", "b"}));
    source.SaveToDisk(folder.File("good"), hffCDF);
    const std::string good = readFile(folder.File("good"));

    std::vector<std::string> damaged;
    for (int i = 0; i < 30; ++i) {
        std::string bytes(random() % 5000, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        damaged.push_back(bytes);
    }
    // The file is cut at a few early bytes, at half its length and one byte short of the end.
    for (std::size_t cut : {1ul, 2ul, 3ul, 10ul, good.size() / 2, good.size() - 1})
        damaged.push_back(good.substr(0, cut));
    for (int i = 0; i < 20; ++i) {
        std::string flipped = good;
        for (int k = 0; k < 10; ++k)
            flipped[random() % flipped.size()] = static_cast<char>(random());
        damaged.push_back(flipped);
    }
    // Huge runs of each separator, of pads after "$A$", and one 8 MiB key check size handling on
    // load.
    damaged.push_back(std::string(3000000, ','));
    damaged.push_back(std::string(3000000, '\x02'));
    damaged.push_back("k\x02$A$" + std::string(3000000, '-'));
    damaged.push_back(std::string(8 << 20, 'x')); // one 8 MiB key

    for (std::size_t i = 0; i < damaged.size(); ++i)
        for (EHTFileFormats format : {hffCDF, hffBIN}) {
            writeFile(folder.File("bad"), damaged[i]);
            HashTable table;
            // ignoreCase alternates, so the case-folding path also meets damaged keys.
            table.SetIgnoreCase(i % 2 == 0);
            // Damaged content is not a load failure: every file loads, and the keys listed must
            // match Count.
            EXPECT_TRUE(table.LoadFromDisk(folder.File("bad"), format)) << "file " << i;
            EXPECT_GE(table.Count(), 0);
            if (table.Count() > 0) {
                EXPECT_EQ(table.Keys().Size(), static_cast<std::size_t>(table.Count()));
            }
        }
    HashTable big;
    writeFile(folder.File("bad"), std::string(8 << 20, 'x'));
    big.LoadFromDisk(folder.File("bad"), hffCDF);
    // The 8 MiB run with no separator loads as exactly one key.
    EXPECT_EQ(big.Count(), 1);
}
