#pragma once
// The environment variables the app reads, read once by main (fromProcess) and handed down as
// this record: the shell, the pages and the models see only the record, so that a test sets a
// switch here rather than in the process's environment.
//
//   QUENDAL_DATA_DIR      the data folder (else $XDG_DATA_HOME/Quendal)
//   QUENDAL_MAC_ROOT      the simulated Mac's disk (else "Simulated Mac" in the data folder)
//   QUENDAL_SERVICE_URL   the services' base address (else the app's own)
//   XDG_DATA_HOME, HOME   where the standard data folder is when QUENDAL_DATA_DIR is not set
//   QUENDAL_DEMO          "1" with QUENDAL_DATA_DIR set: demonstration data (DemoData::isOn)
//   QUENDAL_NO_START      "1": start no feature engine and no background check
//   QUENDAL_PAGE          the page the main window opens on, by its storage name
//   QUENDAL_APPEARANCE    "light" or "dark"
//   QUENDAL_VIEW          what a snapshot shows: "main" (the main window), "drawer" or "desk" (the
//                         simulated desk, which a normal run then also opens at start)
//   NORVANE_WINDOW_SIZE   the main window's size, "WIDTHxHEIGHT" in points
//   KVT_DEBUG_WINDOW      "1": open the main window at start
//   QUENDAL_WELCOME_STEP  present: the welcome page moves to that screen by itself
//   QUENDAL_WELCOME_WAIT  seconds the welcome page waits before it does (else 0)
//   KVT_SNAPSHOT          present: draw the window to the PNG file it names (an empty value:
//                         "snapshot.png") and quit
//   KVT_TAB               the display page's first tab, by its title ("Match", "Log", …)
//   KVT_FAKE              "1": the display model runs on the fake transport
//   QUENDAL_RESOURCES_DIR the folder of the bundled resources (else the one the build made)

#include <functional>
#include <optional>
#include <string>

#include "Quendal/Seams/AppPage.h"
#include "ViewKit/Color.h"
#include "ViewKit/Geometry.h"

namespace seams {

struct ShellEnvironment {
    std::optional<std::string> dataDirectory;
    std::optional<std::string> macRoot;
    std::optional<std::string> serviceURL;     // as given, not empty
    std::optional<std::string> dataHome, home; // XDG_DATA_HOME and HOME, each as given, not empty
    std::optional<std::string> configHome;     // XDG_CONFIG_HOME, as given, not empty
    bool demo = false;
    bool noStart = false;
    // The venue's daily timers: NORVANE_DAILY_TIMER ("1" installs them even with
    // QUENDAL_NO_START) and NORVANE_DAILY_TIMER_FIRST (seconds before the first check), as given.
    std::optional<std::string> dailyTimer, dailyTimerFirst;
    std::optional<AppPage> page;
    std::optional<std::string> unknownPage; // QUENDAL_PAGE named no page
    std::optional<viewkit::ColorScheme> appearance;
    bool snapshotDrawer = false;
    bool snapshotAddTV = false; // QUENDAL_VIEW=addTV: the main window with the add-a-TV sheet
    bool showDesk = false;      // QUENDAL_VIEW=desk
    std::optional<viewkit::Size> windowSize;
    bool debugWindow = false;
    std::optional<std::string> snapshotPath;
    std::optional<std::string> welcomeStep, welcomeWait; // as given
    std::optional<std::string> displayTab;               // as given
    bool fakeDisplays = false;
    std::optional<std::string> resourcesDirectory;

    using Lookup = std::function<std::optional<std::string>(const char* name)>;
    static ShellEnvironment read(const Lookup& lookup);
    // The process's environment as it is now: main's one read.
    static ShellEnvironment fromProcess();
    // "900x640" → 900 by 640; none for anything else (or a side under 100 or over 10000).
    static std::optional<viewkit::Size> parseSize(const std::string& text);
};

// Demonstration data: QUENDAL_DEMO is "1" and QUENDAL_DATA_DIR is set and not empty.
struct DemoData {
    static bool isOn(const ShellEnvironment& env);
};

} // namespace seams
