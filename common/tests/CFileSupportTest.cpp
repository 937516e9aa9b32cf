/*
 * Tests CFileSupport on a POSIX system: path texts, existence checks, temporary files, Windows and
 * system folder lookup, and the in-use check. Tests that change the environment restore it, either
 * through SavedEnvironment or by hand before asserting. The in-use tests fork children that open
 * or map a file and then wait to be killed. Each check therefore runs while another process holds
 * the file, and again after that process is gone.
 */
#include "CFileSupport.h"
#include "LumoError.h"
#include "MWin32API.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace lumo;
using lumo::test::ReadFile;
using lumo::test::TempFolder;
using lumo::test::WriteFile;

namespace {

// ---- paths -------------------------------------------------------------------------------------

TEST(CFileSupport, PathTexts)
{
    struct {
        const char* path;
        const char* title;
        const char* extension;
    } cases[] = {
        {"D:\\dir\\file.txt", "file.txt", "txt"},
        {"/home/u/file.txt", "file.txt", "txt"},
        {"D:file.txt", "file.txt", "txt"},
        {"D:\\dir\\file.txt:stream", "stream", "txt:stream"},
        {"/srv/a:b/c:d.e", "d.e", "e"},
        {"a:b:c", "c", ""},
        {"pack.tar.gz", "pack.tar.gz", "gz"},
        {"archive", "archive", ""},
        {"dir.d\\file", "file", ""},
        {"dir.d/file", "file", ""},
        {"a.b\\name", "name", ""},
        {"dir\\", "", ""},
        {"name.", "name.", ""},
        {".hidden", ".hidden", "hidden"},
        {"", "", ""},
    };
    // The title is what follows the last separator or colon, so a stream name wins. The extension
    // follows the last dot unless a separator comes after that dot. A trailing dot gives no
    // extension, and a leading dot makes the rest the extension.
    for (const auto& c : cases) {
        EXPECT_EQ(CFileSupport::GetFileTitle(c.path), c.title) << c.path;
        EXPECT_EQ(CFileSupport::GetFileExtension(c.path), c.extension) << c.path;
    }
}

TEST(CFileSupport, SplitPath)
{
    struct {
        const char* path;
        const char* dir;
        const char* name;
    } cases[] = {
        {"C:\\dir\\sub\\file.exe", "C:\\dir\\sub", "file.exe"},
        {"/opt/lumo/lstub.exe", "/opt/lumo", "lstub.exe"},
        {"mixed/dir\\file", "mixed/dir", "file"},
        {"/file", "", "file"},
        {"dir/", "dir", ""},
    };
    // The directory comes back without its closing separator, so "/file" has an empty directory.
    // dir and name start as "x" and "y" to show that both get overwritten.
    for (const auto& c : cases) {
        std::string dir = "x", name = "y";
        CFileSupport::SplitPath(c.path, dir, name);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(CFileSupport::GetParentPath(c.path), c.dir);
        EXPECT_EQ(CFileSupport::GetFileName(c.path), c.name);
    }
    std::string dir, name;
    // A bare file name is placed in the current directory.
    CFileSupport::SplitPath("plain.txt", dir, name);
    EXPECT_EQ(dir, std::filesystem::current_path().string());
    EXPECT_EQ(name, "plain.txt");
    // An empty path raises error 5 instead of being split.
    try {
        CFileSupport::SplitPath("", dir, name);
        ADD_FAILURE() << "empty path accepted";
    } catch (const LumoError& error) {
        EXPECT_EQ(error.Number(), 5);
    }
}

TEST(CFileSupport, SmallTextHelpers)
{
    EXPECT_EQ(CFileSupport::StripNull(std::string_view("abc\0def", 7)), "abc");
    EXPECT_EQ(CFileSupport::StripNull("abc"), "abc");
    // StripQuotes trims blanks, then removes one quote from each end only when both ends have one.
    // A lone or unmatched quote stays, and doubled quotes lose one layer.
    EXPECT_EQ(CFileSupport::StripQuotes("  \"C:\\Program Files\\x.exe\"  "), "C:\\Program Files\\x.exe");
    EXPECT_EQ(CFileSupport::StripQuotes("\"only one"), "\"only one");
    EXPECT_EQ(CFileSupport::StripQuotes("\"\""), "");
    EXPECT_EQ(CFileSupport::StripQuotes("\""), "\"");
    EXPECT_EQ(CFileSupport::StripQuotes("   "), "");
    EXPECT_EQ(CFileSupport::StripQuotes("\"\"twice\"\""), "\"twice\"");
    EXPECT_TRUE(CFileSupport::IsPathSeparator('\\'));
    EXPECT_TRUE(CFileSupport::IsPathSeparator('/'));
    EXPECT_FALSE(CFileSupport::IsPathSeparator(':'));
    // GetShortPath returns the path unchanged, spaces included.
    EXPECT_EQ(CFileSupport::GetShortPath("/some path/with spaces"), "/some path/with spaces");

    struct {
        const char* in;
        const char* added;
        const char* removed;
    } slashes[] = {
        {"D:\\x  ", "D:\\x\\", "D:\\x  "},
        {"D:/x/", "D:/x/", "D:/x"},
        {"/home/u", "/home/u/", "/home/u"},
        {"C:\\a/b", "C:\\a/b/", "C:\\a/b"},
        {"name", "name/", "name"},
        {"dir\\", "dir\\", "dir"},
        {"", "/", ""},
    };
    // AddTrailingSlash ignores trailing blanks and adds the kind of separator last used in the
    // path, or '/' when there is none. RemoveTrailingSlash drops one closing separator and leaves
    // blanks alone.
    for (const auto& c : slashes) {
        std::string added = c.in, removed = c.in;
        CFileSupport::AddTrailingSlash(added);
        CFileSupport::RemoveTrailingSlash(removed);
        EXPECT_EQ(added, c.added) << c.in;
        EXPECT_EQ(removed, c.removed) << c.in;
    }
}

// ---- files -------------------------------------------------------------------------------------

TEST(CFileSupport, ExistenceTests)
{
    TempFolder folder;
    const std::string file = folder.File("there.txt");
    WriteFile(file, "x");
    struct {
        std::string path;
        bool file;
        bool directory;
    } cases[] = {
        {file, true, false},
        {"  \"" + file + "\"  ", true, false},
        {file + "/", true, false},
        {file + "\\", true, false},
        {folder.Path(), false, true},
        {folder.Path() + "/", false, true},
        {folder.File("missing"), false, false},
        {"", false, false},
    };
    // Quotes, surrounding blanks and a trailing separator of either kind are ignored. An empty
    // path is neither a file nor a folder.
    for (const auto& c : cases) {
        EXPECT_EQ(CFileSupport::FileExists(c.path), c.file) << c.path;
        EXPECT_EQ(CFileSupport::DirectoryExists(c.path), c.directory) << c.path;
    }
    const std::string locked = folder.File("locked.txt");
    WriteFile(locked, "x");
    ::chmod(locked.c_str(), 0);
    // A file with no permissions counts as missing unless the test runs as root, so the result
    // depends on being able to read the file.
    EXPECT_EQ(CFileSupport::FileExists(locked), ::geteuid() == 0); // root reads anything
}

TEST(CFileSupport, CreateTempFileName)
{
    TempFolder folder;
    const char* saved = std::getenv("TMPDIR");
    std::string savedValue = saved ? saved : "";
    ::setenv("TMPDIR", folder.Path().c_str(), 1);

    // TMPDIR points at the folder, so every name made here must land there.
    std::string first = CFileSupport::CreateTempFileName("lch");
    std::string second = CreateTempFileName("lch"); // the byte-routine module's copy
    // Separators in the prefix become underscores, so the file stays inside TMPDIR.
    std::string odd = CFileSupport::CreateTempFileName("../esc\\");
    ::setenv("TMPDIR", folder.File("missing").c_str(), 1);
    // A TMPDIR that does not exist gives empty text.
    std::string failed = CFileSupport::CreateTempFileName("lch");
    // The variable is restored before any assertion, so an ASSERT that ends the test early cannot
    // leave it changed.
    if (saved)
        ::setenv("TMPDIR", savedValue.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    for (const std::string& path : {first, second, odd}) {
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(std::filesystem::path(path).parent_path().string(), folder.Path());
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        EXPECT_EQ(std::filesystem::file_size(path), 0u);
        EXPECT_EQ(std::filesystem::path(path).extension().string(), ".tmp");
    }
    EXPECT_NE(first, second);
    // rfind with position 0 tests that the file name starts with the prefix.
    EXPECT_EQ(std::filesystem::path(first).filename().string().rfind("lch", 0), 0u);
    EXPECT_EQ(std::filesystem::path(odd).filename().string().rfind(".._esc_", 0), 0u);
    EXPECT_EQ(failed, "");
}

// ---- Windows and system folders ------------------------------------------------------------------

class SavedEnvironment {
public:
    // Records each variable's value, or that it was unset.
    explicit SavedEnvironment(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    ~SavedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
        // Also clears the folders the program set, so later tests see the defaults that come from
        // the environment.
        CFileSupport::SetWindowsDir("");
        CFileSupport::SetSystemDir("");
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(CFileSupport, WindowsAndSystemFolders)
{
    SavedEnvironment saved({"XDG_DATA_HOME", "HOME", "LUMO_WINDOWS_DIR", "LUMO_SYSTEM_DIR"});
    TempFolder folder;
    ::unsetenv("LUMO_WINDOWS_DIR");
    ::unsetenv("LUMO_SYSTEM_DIR");

    // Default: per-user folders under the data home, made when missing.
    ::setenv("XDG_DATA_HOME", (folder.Path() + "/data").c_str(), 1);
    // With no overrides, the folders sit under XDG_DATA_HOME and the lookup creates them, as the
    // next two checks confirm.
    EXPECT_EQ(CFileSupport::GetWindowsDir(), folder.Path() + "/data/LumoChat/Windows/");
    EXPECT_EQ(CFileSupport::GetSystemDir(), folder.Path() + "/data/LumoChat/System/");
    EXPECT_TRUE(CFileSupport::DirectoryExists(folder.Path() + "/data/LumoChat/Windows"));
    EXPECT_TRUE(CFileSupport::DirectoryExists(folder.Path() + "/data/LumoChat/System"));

    // Without XDG_DATA_HOME (or with a relative one): ~/.local/share.
    ::setenv("HOME", (folder.Path() + "/home").c_str(), 1);
    // A relative XDG_DATA_HOME is treated like an unset one, so both passes give the folder under
    // HOME.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/data"}) {
        if (xdg)
            ::setenv("XDG_DATA_HOME", xdg, 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(CFileSupport::GetWindowsDir(), folder.Path() + "/home/.local/share/LumoChat/Windows/");
    }

    // The environment overrides the default, and the program's setting overrides both.
    ::setenv("LUMO_WINDOWS_DIR", "/srv/win", 1);
    ::setenv("LUMO_SYSTEM_DIR", "/srv/sys/", 1);
    EXPECT_EQ(CFileSupport::GetWindowsDir(), "/srv/win/");
    EXPECT_EQ(CFileSupport::GetSystemDir(), "/srv/sys/");
    CFileSupport::SetWindowsDir("/opt/w");
    // A set folder loses its trailing blanks and gets a closing separator.
    CFileSupport::SetSystemDir("/opt/s  ");
    EXPECT_EQ(CFileSupport::GetWindowsDir(), "/opt/w/");
    EXPECT_EQ(CFileSupport::GetSystemDir(), "/opt/s/");
    // Setting empty text removes the program's setting, and the environment value applies again.
    CFileSupport::SetWindowsDir("");
    EXPECT_EQ(CFileSupport::GetWindowsDir(), "/srv/win/");

    // A default folder that cannot be made gives empty text.
    ::unsetenv("LUMO_WINDOWS_DIR");
    // XDG_DATA_HOME will point at a plain file, so the folders below it cannot be made.
    WriteFile(folder.File("blocker"), "a file where a folder should be");
    ::setenv("XDG_DATA_HOME", folder.File("blocker").c_str(), 1);
    EXPECT_EQ(CFileSupport::GetWindowsDir(), "");
}

// ---- files in use --------------------------------------------------------------------------------

// A child process that does something with a file and then waits until it is killed.
class Child {
public:
    // A pipe reports whether the child's action worked. The parent blocks on it, so the test goes
    // on only once the child holds the file. If the pipe cannot be made, m_pid stays -1 and Ready
    // is false.
    template <typename Action> explicit Child(Action action)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            // Runs in the child, so the handle or mapping it makes belongs to another process.
            bool ok = action();
            char byte = ok ? 'y' : 'n';
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(1);
            // The child keeps its handles until Stop kills it.
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // A failed fork, a child that exits early, and a child that reports 'n' all leave m_ready
        // false.
        m_ready = m_pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
    }
    ~Child() { Stop(); }
    bool Ready() const { return m_ready; }
    // SIGKILL cannot be caught, and waitpid reaps the child, so its handles are gone before the
    // next check. Setting m_pid to -1 makes a second call, including the destructor's, do nothing.
    void Stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST(CFileSupport, IsFileInUse)
{
    TempFolder folder;
    const std::string file = folder.File("held.dat");
    WriteFile(file, std::string(4096, 'x'));

    EXPECT_FALSE(CFileSupport::IsFileInUse(file));
    EXPECT_FALSE(CFileSupport::IsFileInUse(folder.File("missing")));
    // A folder is not reported in use.
    EXPECT_FALSE(CFileSupport::IsFileInUse(folder.Path()));

    int own = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(own, 0);
    EXPECT_FALSE(CFileSupport::IsFileInUse(file)); // our own handles do not count
    ::close(own);

    {
        Child holder([&] { return ::open(file.c_str(), O_RDONLY) >= 0; });
        ASSERT_TRUE(holder.Ready());
        EXPECT_TRUE(CFileSupport::IsFileInUse(file));
        EXPECT_TRUE(CFileSupport::IsFileInUse("  \"" + file + "\"  "));
        EXPECT_TRUE(CFileSupport::IsFileInUse(file + "/"));
        holder.Stop();
        // Once the holder has been killed and reaped, the file is free again.
        EXPECT_FALSE(CFileSupport::IsFileInUse(file));
    }
    {
        // Mapped and closed, as a loaded library is.
        Child mapper([&] {
            // The descriptor is closed right after mmap, so only the mapping keeps the file in
            // use.
            int fd = ::open(file.c_str(), O_RDONLY);
            void* map = fd >= 0 ? ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
            if (fd >= 0)
                ::close(fd);
            return map != MAP_FAILED;
        });
        ASSERT_TRUE(mapper.Ready());
        EXPECT_TRUE(CFileSupport::IsFileInUse(file));
    }
    // The mapper's destructor killed it at the end of its block.
    EXPECT_FALSE(CFileSupport::IsFileInUse(file));
}

TEST(CFileSupport, FileWeMayNotWriteIsNotInUse)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write every file";
    TempFolder folder;
    const std::string file = folder.File("readonly.dat");
    WriteFile(file, "x");
    ::chmod(file.c_str(), 0444);
    Child holder([&] { return ::open(file.c_str(), O_RDONLY) >= 0; });
    ASSERT_TRUE(holder.Ready());
    // The file is held open, yet a file this process may not write is not reported in use. After
    // chmod 0644 the same hold counts.
    EXPECT_FALSE(CFileSupport::IsFileInUse(file));
    ::chmod(file.c_str(), 0644);
    EXPECT_TRUE(CFileSupport::IsFileInUse(file));
}

TEST(CFileSupport, RunningProgramIsInUse)
{
    TempFolder folder;
    const std::string program = folder.File("runner");
    // The program path comes from LUMO_VERSION_FIXTURE at compile time. Copying it gives a file
    // that no other test runs.
    std::filesystem::copy_file(LUMO_VERSION_FIXTURE, program);
    ::chmod(program.c_str(), 0755);
    EXPECT_FALSE(CFileSupport::IsFileInUse(program));

    // The copy runs from its own path, so the running image is this exact file.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    bool seen = false;
    // Polls every 20 ms for up to 10 seconds, since exec completes only some time after fork
    // returns.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !seen && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(20)))
        seen = CFileSupport::IsFileInUse(program);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(seen);
    // Once the program has been killed and reaped, the file is no longer in use.
    EXPECT_FALSE(CFileSupport::IsFileInUse(program));
}

} // namespace
