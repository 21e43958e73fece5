#pragma once
// Child processes with a handle: started with standard output and standard error sent to the
// null device (or, for one that stands in for this process, such as the relaunched app, shared
// with this process), then polled (running, exit status) and ended (terminate) by their starter.
// Real ones are spawned and polled without waiting (waitpid with WNOHANG); the simulated Mac's
// own tools (tccutil, afplay) are programs of the simulated world that run in process on the
// runtime's clock.
//
//   auto p = platform::processes::childProcesses()->start("/usr/bin/tccutil", {"reset", "Camera", id});
//   while (p && p->isRunning()) co_await runtime::sleepFor(runtime::milliseconds(50));
//   bool ok = p && p->exitStatus() == 0;

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Runtime/Clock.h"

namespace platform::processes {

class ChildProcess {
  public:
    virtual ~ChildProcess() = default;
    // Whether it still runs; a real one that has ended is reaped here.
    virtual bool isRunning() = 0;
    // Asks it to end (SIGTERM); nothing when it has ended.
    virtual void terminate() = 0;
    // Its exit status once it has ended by itself; none while it runs or when a signal ended it.
    virtual std::optional<int> exitStatus() = 0;
};

// Where a child's standard output and standard error go.
enum class Output {
    discarded, // the null device
    inherited, // this process's own
};

class ChildProcesses {
  public:
    virtual ~ChildProcesses() = default;
    // Starts `executable` with `arguments` (not including argument 0); none when it cannot start.
    virtual std::shared_ptr<ChildProcess> start(const std::string& executable,
                                                const std::vector<std::string>& arguments, Output output) = 0;
    std::shared_ptr<ChildProcess> start(const std::string& executable, const std::vector<std::string>& arguments) {
        return start(executable, arguments, Output::discarded);
    }
};

// Processes of this machine.
class RealChildProcesses final : public ChildProcesses {
  public:
    using ChildProcesses::start;
    std::shared_ptr<ChildProcess> start(const std::string& executable, const std::vector<std::string>& arguments,
                                        Output output) override;
};

// A process of the simulated world that runs for a set time on the runtime's clock and then
// exits with a set status; `onEnd` runs once when it ends or is terminated (with whether it
// was terminated). A running time of zero ends it at once.
std::shared_ptr<ChildProcess> simulatedProcess(runtime::Duration runs, int exitStatus,
                                               std::function<void(bool terminated)> onEnd = nullptr);

// The simulated Mac's programs by path; every other path runs as a real process. A tool of the
// simulated Mac that is a real program here (its `open`) is mapped to where it lies on this
// machine: as the executable, as an argument, and inside the script a shell is given with -c
// (quoted for the shell), so a script written for the Mac runs unchanged.
class SimulatedChildProcesses final : public ChildProcesses {
  public:
    using Program = std::function<std::shared_ptr<ChildProcess>(const std::vector<std::string>& arguments)>;
    static std::shared_ptr<SimulatedChildProcesses> make();

    using ChildProcesses::start;
    std::shared_ptr<ChildProcess> start(const std::string& executable, const std::vector<std::string>& arguments,
                                        Output output) override;
    void install(std::string path, Program program);
    void remove(const std::string& path);
    void mapTool(std::string macPath, std::string pathHere);
    // `executable` and `arguments` with the mapped tools' paths as they are here.
    std::pair<std::string, std::vector<std::string>> mapped(const std::string& executable,
                                                            std::vector<std::string> arguments) const;

    struct Start {
        std::string executable;
        std::vector<std::string> arguments;
        Output output = Output::discarded;
        bool operator==(const Start&) const = default;
    };
    std::vector<Start> starts() const;

  private:
    SimulatedChildProcesses() = default;
    mutable std::mutex lock_;
    std::map<std::string, Program> programs_;
    std::map<std::string, std::string> tools_;
    std::vector<Start> starts_;
    RealChildProcesses real_;
};

// The process's starter (a SimulatedChildProcesses without programs unless one was installed).
std::shared_ptr<ChildProcesses> childProcesses();
// Installs `starter`; nullptr restores a fresh simulated one. Returns the previous.
std::shared_ptr<ChildProcesses> installChildProcesses(std::shared_ptr<ChildProcesses> starter);

} // namespace platform::processes
