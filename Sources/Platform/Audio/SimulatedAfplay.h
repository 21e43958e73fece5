#pragma once
// The simulated Mac's /usr/bin/afplay: a process of the simulated audio hardware that plays a
// short chime on the default output for one second of the runtime's clock and then exits 0;
// terminating it stops the sound at once. Process taps hear it like any other app's sound.

#include "Platform/Audio/SimulatedAudioHardware.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/Workspace/Workspace.h"

namespace platform::audio {

inline constexpr const char* kAfplayPath = "/usr/bin/afplay";
inline constexpr double kChimeSeconds = 1.0;

processes::SimulatedChildProcesses::Program afplayProgram(std::shared_ptr<SimulatedAudioHardware> hardware,
                                                          std::shared_ptr<workspace::SimulatedWorkspace> workspace);

} // namespace platform::audio
