#pragma once
// What the app's windows need from a window manager, done by the app where none runs (an X
// server of its own, as the app starts without a display): telling whether one runs, and keeping
// a window above the app's others. Placing windows apart and their own title strips are the
// view layer's windows' (QtWindow).

#include <optional>
#include <vector>

class QWidget;

namespace viewkitqt {

// Whether a window manager places, decorates and stacks the app's windows. On X11: the root
// window names a live check window, or a client takes the root's children's map requests (as
// every window manager does). Other platforms are trusted to manage their windows.
bool windowManagerRuns();
// A test's answer in place of the desktop's; none asks the desktop again.
void setWindowManagerRunsForTesting(std::optional<bool> runs);

// `w` stays above the app's other windows where no window manager keeps it there: it is raised
// again each time another of them is shown or raised (menus and tooltips aside). It leaves the
// list when it is destroyed.
void keepAboveOtherWindows(QWidget* w);
// Raises the windows kept above, where no window manager runs.
void raiseKeptAbove();
bool isKeptAbove(const QWidget* w);
// Those kept above that are shown now.
std::vector<QWidget*> shownKeptAbove();

// Where no window manager runs, whether the X server gives the keyboard to `w`'s window now, or
// will once it has done what the app asked before (Qt counts a window active only once the server
// has told it so). False elsewhere.
bool hasTheKeysOnTheServer(const QWidget* w);

} // namespace viewkitqt
