#pragma once
// The simulated Mac's /usr/bin/tccutil: "tccutil reset <service> <bundle identifier>" clears
// that application's entry for one service in the privacy database and exits 0; an unknown
// service, another application or any other use exits 1 and clears nothing.

#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"

namespace platform::processes {

inline constexpr const char* kTCCUtilPath = "/usr/bin/tccutil";

SimulatedChildProcesses::Program tccutilProgram(std::shared_ptr<permissions::SimulatedPermissions> database);

} // namespace platform::processes
