#pragma once
// Revealing a file on this machine's desktop, for the running app: the desktop's file manager
// is asked over the session bus to show the file selected (the FileManager1 interface's
// ShowItems, with the file's URI); when no file manager answers, the file's folder is opened
// with the desktop's opener, started with an argument vector (never through a shell). Whoever
// asked hears whether either one showed it, so that a desktop with neither is not silent.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Processes/ChildProcess.h"
#include "Runtime/Clock.h"

namespace platform::workspace {

// The file manager on the session bus.
class FileManagerBus {
  public:
    virtual ~FileManagerBus() = default;
    // Asks the file manager to show `uris`, each selected in its folder; `answered` runs once,
    // on the calling thread, with whether a file manager took the request.
    virtual void showItems(const std::vector<std::string>& uris, std::function<void(bool answered)> answered) = 0;
};

class DesktopReveal {
  public:
    // How long the opener has to answer: one that ends in that time answers by its exit status;
    // one still running then has shown the folder (a file manager it started in the foreground
    // holds it open). Watched every `openerPoll` on the main queue.
    static constexpr runtime::Duration openerAnswerTime = std::chrono::seconds(3);
    static constexpr runtime::Duration openerPoll = std::chrono::milliseconds(100);

    // `bus` may be null (no session bus); `opener` is the opener's absolute path, empty when
    // this machine has none.
    DesktopReveal(std::shared_ptr<FileManagerBus> bus, std::shared_ptr<processes::ChildProcesses> processes,
                  std::string opener);

    // Shows `path` (made absolute) in the file manager, or opens its folder. `answered` (may be
    // empty) runs once, on the main thread, with whether either one showed it.
    void reveal(const std::string& path, std::function<void(bool shown)> answered = nullptr) const;

    // The first executable file called `name` in the folders of `searchPath` (a PATH value),
    // as an absolute path; empty when there is none.
    static std::string findProgram(const std::string& name, const std::string& searchPath);
    // The opener of this machine ("xdg-open" on PATH), empty when there is none.
    static std::string desktopOpener();

  private:
    std::shared_ptr<FileManagerBus> bus_;
    std::shared_ptr<processes::ChildProcesses> processes_;
    std::string opener_;
};

} // namespace platform::workspace
