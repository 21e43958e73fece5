#pragma once
// The shell's actions as the pages are handed them (PagesWiring.cpp), for a test that shows a
// page in a host of its own over the shell.

#include "Quendal/Seams/ShellActions.h"

namespace shell::wiring {

// Every hook filled in; each forwards to the shell's routines of the run under way.
seams::ShellActions shellActions();

} // namespace shell::wiring
