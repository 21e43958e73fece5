/*
 * Turns a tccutil command line into a reset of the privacy database, which it holds weakly: once
 * the database is gone, every call exits 1.
 */
#include "Platform/Processes/SimulatedTCCUtil.h"

namespace platform::processes {

SimulatedChildProcesses::Program tccutilProgram(std::shared_ptr<permissions::SimulatedPermissions> database) {
    return [weak = std::weak_ptr(database)](const std::vector<std::string>& args) -> std::shared_ptr<ChildProcess> {
        auto db = weak.lock();
        const bool cleared = db && args.size() == 3 && args[0] == "reset" && db->reset(args[1], args[2]);
        return simulatedProcess(runtime::Duration::zero(), cleared ? 0 : 1);
    };
}

} // namespace platform::processes
