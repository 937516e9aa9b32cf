#pragma once
// What the updater's window tests share: the Qt application, an application folder with the demo
// client, the demo client running as a chat session, and a recording installer launcher.
#include "LoaderTestSupport.h"
#include "frmUpdater.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace lumo::test {

constexpr int Patience = 20000; // ms; generous for a loaded machine

// An application folder holding the demo client lstub.exe (6.3.0.29) and lconfig.ini.
class AppFolder {
public:
    AppFolder();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // The client's version as the loader reads it ("none" without one).
    std::string ClientVersion() const;

private:
    QTemporaryDir m_root;
    std::string m_path;
};

// The demo client started from the folder with --wait: it runs until it is signalled.
class RunningClient {
public:
    explicit RunningClient(const std::string& folder);
    ~RunningClient() { Stop(); }
    void Stop();
    bool Running() const;
    // True once the client file shows in use (the process runs its image).
    bool Started() const;

private:
    std::string m_image;
    QProcess m_process;
};

// Records the installer starts asked of the window; answers with `result`.
struct InstallerCalls {
    struct Call {
        std::string program;
        std::vector<std::string> arguments;
    };
    std::vector<Call> calls;
    bool result = true;
    std::function<bool(const std::string&, const std::vector<std::string>&)> Launcher()
    {
        return [this](const std::string& program, const std::vector<std::string>& arguments) {
            calls.push_back({program, arguments});
            return result;
        };
    }
};

// The status text shown in the window's status bar, in the system's code page.
std::string Status(const frmUpdater& form);
// The panel's text, one line per paragraph.
std::string Panel(const frmUpdater& form);
// The packed demo installer (the update file the server offers).
std::string DemoSetup();

} // namespace lumo::test
