#include "StandInFolders.h"

#include "CFileSupport.h"
#include "ProgramFolder.h"

#include <cstdlib>
#include <mutex>

namespace lumo {

namespace {

// The mutex and the settings are function-local statics, so they are built on first use whatever
// the order of static initialization.
std::mutex& FolderMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& Setting(StandIn which)
{
    static std::string windows, system;
    return which == StandIn::Windows ? windows : system;
}

} // namespace

std::string StandInFolder(StandIn which)
{
    std::string folder;
    {
        std::lock_guard lock(FolderMutex());
        // The setting is copied under the lock, so a concurrent SetStandInFolder cannot change the
        // string mid-read.
        folder = Setting(which);
    }
    if (folder.empty()) {
        const char* variable = which == StandIn::Windows ? "LUMO_WINDOWS_DIR" : "LUMO_SYSTEM_DIR";
        if (const char* env = std::getenv(variable); env && env[0])
            folder = env;
    }
    if (folder.empty()) {
        std::string base = UserDataFolder();
        if (base.empty())
            return {};
        folder = base + (which == StandIn::Windows ? "/Windows" : "/System");
        // Only the default folder is created here. A set or environment folder is returned as
        // given.
        if (!MakeFolders(folder))
            return {};
    }
    CFileSupport::AddTrailingSlash(folder);
    return folder;
}

void SetStandInFolder(StandIn which, std::string_view path)
{
    std::lock_guard lock(FolderMutex());
    Setting(which) = std::string(path);
}

} // namespace lumo
