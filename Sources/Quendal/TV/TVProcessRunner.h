#pragma once
// The command runner: starts an outside tool (adb, the archive unpacker) as a child process
// with an argument vector (no shell), standard input the null device, standard output and
// standard error in one pipe and no other descriptor inherited; collects at most 64 KiB of
// what it prints; ends it when the time limit passes or the caller gives up. The child has this
// process's environment, with the runner's own variables set over it.

#include <string>
#include <utility>
#include <vector>

#include "QuendalKit/TV/TVInstaller.h"

namespace tv {

class TVProcessRunner final : public quendalkit::TVProcessRunning {
  public:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    static constexpr std::size_t readBuffer = 8192;
    static constexpr int readsPerCycle = 16;
    static constexpr std::size_t outputCap = 65536;
    static constexpr double pollSleep = 0.025;
    static constexpr int stopChecks = 10;
    static constexpr double stopCheckSleep = 0.02;

    // `environment`: variables every child gets, replacing this process's of the same name.
    explicit TVProcessRunner(Environment environment = {}) : environment_(std::move(environment)) {}

    // Returns for every exit status (a child ended by a signal has that signal's number as its
    // status); throws TVInstallError::timedOut past `timeout` seconds, runtime::CancelledError
    // when the awaiting task is cancelled (the child is ended at once), std::system_error when
    // the program cannot be started, TVInstallError::tools when its output cannot be read.
    runtime::Task<quendalkit::TVCommandOutput> run(std::string executable, std::vector<std::string> arguments,
                                                   double timeout) const override;

    // The blocking body of one run, on the calling thread; `cancelled` stands for the caller
    // giving up.
    static quendalkit::TVCommandOutput runBlocking(const std::string& executable,
                                                   const std::vector<std::string>& arguments, double timeout,
                                                   const runtime::CancelHandle& cancelled,
                                                   const Environment& environment = {});

    // Ends every child still running (at quit): terminate, then kill; each is reaped by its run.
    static void endAll();

  private:
    Environment environment_;
};

} // namespace tv
