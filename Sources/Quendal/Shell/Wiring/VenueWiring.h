#pragma once
// The venue's share modes as the share sessions take them, for the wiring files that start a
// share (private to the shell).

#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Vennick/ShareSession.h"

namespace shell {
class Run;
}

namespace shell::wiring {

// The share session's mode for the pages' share mode (VenueWiring.cpp).
vennickapp::ShareSession::Mode shareModeOf(const recipesapp::ShareMode& mode);
// What `run`'s share sessions reach: the main window, the data folder, the file manager.
vennickapp::ShareSession::Services shareServices(Run& run);

} // namespace shell::wiring
