#pragma once
// Child processes: a program started by its file path with an argument vector (never through
// a shell unless the program is one), either run to its end with its output collected, or
// launched and left to run.

#include <memory>
#include <string>
#include <vector>

namespace platform::processes {

struct ProcessResult {
    bool started = false;
    std::string startError;  // why it could not start
    int exitStatus = -1;     // the exit status; -1 when it ended by a signal or never started
    int signal = 0;          // the signal that ended it, if one did
    std::string output;      // standard output, as bytes
    std::string errorOutput; // standard error, as bytes

    bool succeeded() const { return started && exitStatus == 0; }
};

class ProcessRunner {
  public:
    virtual ~ProcessRunner() = default;
    // Runs `executable` with `arguments` (argument 0 is the executable), standard input
    // inherited, standard output and standard error captured; returns when it has exited.
    virtual ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments) = 0;
    // Starts `executable` and does not wait: standard output and standard error go to the
    // null device, standard input is inherited. False when it could not start. The process is
    // reaped when it ends.
    virtual bool launch(const std::string& executable, const std::vector<std::string>& arguments) = 0;
};

// Real processes of this machine.
class RealProcessRunner final : public ProcessRunner {
  public:
    ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments) override;
    bool launch(const std::string& executable, const std::vector<std::string>& arguments) override;
};

// A runner of one simulated Mac, made fresh on each call: the simulated system tools in process
// (hidutil with a key mapping of its own), everything else as real processes.
std::shared_ptr<ProcessRunner> makeSimulatedMacRunner();

} // namespace platform::processes
