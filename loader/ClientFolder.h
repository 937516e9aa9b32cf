#pragma once
// The client installation that lchat and LUpdater manage: lstub.exe, lconfig.ini, lverinfo.ini,
// catlist.dat, Temp/, the files an update package installs and the updater's downloads.
#include <QString>

#include <string>

namespace lumo {

// The setting that names the client installation, shared by both programs.
inline constexpr const char* ClientFolderKey = "ClientFolder";

// In order: the setting "ClientFolder" of QSettings("LumoChat", "Updates") when not empty; the
// program's own folder when its user may write there (a build tree, an unpacked copy); otherwise
// (an installed package) $XDG_DATA_HOME/LumoChat/Client, created when missing. No trailing separator.
std::string ClientFolder();

} // namespace lumo
