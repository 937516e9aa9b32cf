#pragma once
// Whether another process has a file open, mapped or running: the stand-in for the sharing
// violation that a Windows open without sharing meets.
#include <string>

namespace lumo {

// True when a process other than this one holds the file (not a folder) open, maps it or runs
// it, found by a scan of /proc/*/exe, /proc/*/fd and /proc/*/maps. A missing file, and one that
// this process may not write, is never in use: only a writer can be kept out.
bool UsedByAnotherProcess(const std::string& path);

} // namespace lumo
