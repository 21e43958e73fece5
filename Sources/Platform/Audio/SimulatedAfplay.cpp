/*
 * Builds the launcher for the chime's simulated child process. A launch spawns a pid in the
 * workspace, adds a process playing an 880 Hz sine to the audio hardware and returns a child whose
 * callback takes both away again. Launcher and callback hold the hardware and workspace weakly, so
 * they keep neither alive.
 */
#include "Platform/Audio/SimulatedAfplay.h"

#include "Platform/Audio/Signal.h"

#include <cmath>
#include <string>

namespace platform::audio {

processes::SimulatedChildProcesses::Program afplayProgram(std::shared_ptr<SimulatedAudioHardware> hardware,
                                                          std::shared_ptr<workspace::SimulatedWorkspace> workspace) {
    return [weakHW = std::weak_ptr(hardware), weakWS = std::weak_ptr(workspace)](
               const std::vector<std::string>& args) -> std::shared_ptr<processes::ChildProcess> {
        auto hw = weakHW.lock();
        auto ws = weakWS.lock();
        // Without its machine or any argument, the launch yields a process of zero duration with
        // exit code 1, as does a volume that is not a number.
        if (!hw || !ws || args.empty()) return processes::simulatedProcess(runtime::Duration::zero(), 1);
        // "-v <volume>" scales the chime: 0.2 plays it at about -14 dB below full scale.
        double volume = 1.0;
        if (args.size() >= 2 && args[0] == "-v") {
            try {
                volume = std::stod(args[1]);
            } catch (...) {
                return processes::simulatedProcess(runtime::Duration::zero(), 1);
            }
        }
        ProcessSpec spec;
        spec.pid = ws->spawn(1);
        spec.bundleID = std::nullopt; // a command-line tool has no bundle
        // log10 needs a positive volume; zero or less plays at −120 dB instead.
        spec.signal = sineSignal(880.0, volume > 0 ? 20.0 * std::log10(volume) : -120.0);
        spec.runningOutput = true;
        const ObjectID process = hw->addProcess(spec);
        return processes::simulatedProcess(runtime::seconds(kChimeSeconds), 0,
                                           [weakHW, weakWS, process, pid = spec.pid](bool) {
                                               if (auto h = weakHW.lock()) h->removeProcess(process);
                                               if (auto w = weakWS.lock()) w->terminate(pid);
                                           });
    };
}

} // namespace platform::audio
