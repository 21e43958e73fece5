#pragma once
// A process runner whose programs are answered in process: each installed program is a
// function of its arguments giving what the process would have printed and its exit status.
// Tests build exactly the tools they need and inject faults; with a fallback runner, programs
// not installed run for real (the simulated Mac's tools beside this machine's).

#include "Platform/Processes/ProcessRunner.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace platform::processes {

class SimulatedProcessRunner final : public ProcessRunner {
  public:
    // What the program did: `started` and `startError` are the runner's business and ignored.
    using Program = std::function<ProcessResult(const std::vector<std::string>& arguments)>;

    static std::shared_ptr<SimulatedProcessRunner> make(std::shared_ptr<ProcessRunner> fallback = nullptr);

    ProcessResult run(const std::string& executable, const std::vector<std::string>& arguments) override;
    bool launch(const std::string& executable, const std::vector<std::string>& arguments) override;

    // An executable file at `path`.
    void install(std::string path, Program program);
    void remove(const std::string& path);
    // Starts of `path` go to the fallback runner as starts of `target` (a tool the simulated
    // Mac has and this machine has under another name).
    void redirect(std::string path, std::string target);
    // The next start of `path` fails with `error` (e.g. a file that is not executable).
    void failNextStart(const std::string& path, std::string error = "Permission denied");

    struct Call {
        std::string executable;
        std::vector<std::string> arguments;
        bool launched = false; // started with launch(), not run()
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls() const;
    void clearCalls();

  private:
    explicit SimulatedProcessRunner(std::shared_ptr<ProcessRunner> fallback) : fallback_(std::move(fallback)) {}
    std::optional<ProcessResult> start(const std::string& executable, const std::vector<std::string>& arguments,
                                       bool launched, Program& program, std::string& target);

    mutable std::mutex lock_;
    std::shared_ptr<ProcessRunner> fallback_;
    std::map<std::string, Program> programs_;
    std::map<std::string, std::string> redirects_;
    std::map<std::string, std::string> failures_;
    std::vector<Call> calls_;
};

} // namespace platform::processes
