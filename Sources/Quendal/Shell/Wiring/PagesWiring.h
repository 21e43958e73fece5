#pragma once
// The shell's actions and the shortcut recorders' shared state as the pages are handed them
// (PagesWiring.cpp), for a test that shows a page in a host of its own over the shell.

#include "Quendal/Controls/ShortcutRecorder.h"
#include "Quendal/Seams/ShellActions.h"

namespace shell::wiring {

// Every hook filled in; each forwards to the shell's routines of the run under way.
seams::ShellActions shellActions();
// The run's shortcut recorders' shared state, as the pages are handed it; none before the run.
controls::ShortcutRecording* shortcutRecording();

} // namespace shell::wiring
