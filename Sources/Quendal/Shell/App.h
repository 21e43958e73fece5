#pragma once
// The application's run: Qt, the runtime on Qt's event loop, the menu-bar item, the shared
// objects' start-up, the event loop, and the quit path. With KVT_SNAPSHOT it draws the main
// window (or the drawer, with QUENDAL_VIEW=drawer) to a PNG file and quits.

#include <functional>
#include <memory>
#include <vector>

#include "ViewKitQt/StatusItem.h"

namespace platform::workspace {
class DocumentHandOver;
}
namespace seams {
struct ShellEnvironment;
}

namespace shell {

class Run;

// Documents that later starts hand over go to `run` from now on: opened on the main queue
// as those on the command line are (a start with none brings the main window forward), until
// stopTakingDocuments.
void takeDocuments(Run& run, platform::workspace::DocumentHandOver& handOver);
void stopTakingDocuments(platform::workspace::DocumentHandOver& handOver);

// The menu-bar item's menu over `run`, in order (an empty title is a separator).
std::vector<viewkitqt::StatusItem::MenuItem> trayMenu(Run& run);
// The menu-bar item as the app makes it over `run`: its menu, and a click toggles the drawer.
void setUpTrayItem(Run& run, viewkitqt::StatusItem& item);

// The app run with the switches `env` (main's one read of the process's environment); returns
// the process's exit status.
int runApplication(int argc, char** argv, const seams::ShellEnvironment& env);

// Ends the event loop, nested ones included, with status 0. The windows are not asked to close
// first: they hide on close as for the user's close, and a refused close would make Qt drop the
// quit. Asked before the loop runs, the loop is not entered.
void quitEventLoop();

// Runs the event loop until quitEventLoop, then `beforeQuit` (when given) and `run`'s quit path.
// Returns the loop's status.
int runUntilQuit(Run& run, const std::function<void()>& beforeQuit = {});

// From the process's start: SIGINT and SIGTERM are taken and kept (until a TerminateWatch ends).
void catchTerminateSignals();

// While alive, SIGINT and SIGTERM end the event loop through quitEventLoop, so the quit path runs
// as for "Quit Norvane"; a signal taken before the loop runs is kept until it does, also one
// taken since catchTerminateSignals(). Once it has ended the two are still taken, and let go:
// the quit is under way, and the process ends by it with its own status (until
// catchTerminateSignals() or another watch takes them again).
class TerminateWatch {
  public:
    TerminateWatch();
    ~TerminateWatch();
    TerminateWatch(const TerminateWatch&) = delete;
    TerminateWatch& operator=(const TerminateWatch&) = delete;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace shell
