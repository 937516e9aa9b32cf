// A small self-registering library for tests and the demo. DllRegisterServer writes a marker file
// beside the library ("<library path>.registered") holding the path it was loaded from, so a
// caller can see which file was registered and how often. REGDEMO_REGISTER_DELAY_MS in the
// environment makes the registration take that long before the marker is written, so that a soak
// can stop a program in the middle of one.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>

#ifndef REGDEMO_VERSION
#error "REGDEMO_VERSION must name the version written into the package note"
#endif

extern "C" __attribute__((visibility("default"))) const char* RegDemoVersion() { return REGDEMO_VERSION; }

extern "C" __attribute__((visibility("default"))) long DllRegisterServer()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) || !info.dli_fname)
        return 1;
    if (const char* delay = std::getenv("REGDEMO_REGISTER_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
    std::string marker = std::string(info.dli_fname) + ".registered";
    std::FILE* f = std::fopen(marker.c_str(), "a");
    if (!f)
        return 1;
    std::fprintf(f, "%s %s\n", info.dli_fname, REGDEMO_VERSION);
    std::fclose(f);
    return 0;
}
