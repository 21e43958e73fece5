#pragma once
// The shell's actions and the shortcut recorders' shared state as the pages are handed them
// (PagesWiring.cpp), for a test that shows a page in a host of its own over the shell.

#include "Quendal/Controls/ShortcutRecorder.h"
#include "Quendal/Seams/ShellActions.h"

namespace shell {
class Run;
}

namespace shell::wiring {

// Every hook filled in; each forwards to `run`'s routines.
seams::ShellActions shellActions(Run& run);
// The run's shortcut recorders' shared state, as the pages are handed it; none once it ended.
controls::ShortcutRecording* shortcutRecording(Run& run);

} // namespace shell::wiring
