#pragma once
// The adb installer: asks a TV to let this Mac in, checks whether it has, and installs the
// companion TV app. It opens no connection and starts no process itself: it works through the
// command runner and the release service the application hands it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuendalKit/TV/TVAddress.h"
#include "QuendalKit/TV/TVInstallError.h"
#include "QuendalKit/TV/TVRelease.h"
#include "Runtime/Task.h"

namespace quendalkit {

// One finished command: its exit status (the signal's number when a signal ended it) and
// everything it printed, standard output and standard error together.
struct TVCommandOutput {
    std::int32_t status = 0;
    std::string text;
    bool operator==(const TVCommandOutput&) const = default;
};

enum class TVAuthorization { ready, waiting, rejected, unreachable };

struct TVInstallStep {
    enum Kind { installing, installed, approved, verifying };
    Kind kind = approved;
    std::string version; // for installing and installed
    static TVInstallStep installingVersion(std::string v) { return {installing, std::move(v)}; }
    static TVInstallStep installedVersion(std::string v) { return {installed, std::move(v)}; }
    bool operator==(const TVInstallStep&) const = default;
};

// Runs a command with a time limit in seconds. Returns for every exit status; throws
// TVInstallError::timedOut when the limit passes, runtime::CancelledError when the awaiting task
// is cancelled, and the launch error when it cannot start.
class TVProcessRunning {
  public:
    virtual ~TVProcessRunning() = default;
    virtual runtime::Task<TVCommandOutput> run(std::string executable, std::vector<std::string> arguments,
                                               double timeout) const = 0;
};

// The release document (already validated against its service) and the package download,
// whose file the caller owns from then on.
class TVInstallNetwork {
  public:
    virtual ~TVInstallNetwork() = default;
    virtual runtime::Task<TVRelease> release() const = 0;
    virtual runtime::Task<std::string> download(TVRelease release) const = 0;
};

// How adb's replies read.
namespace TVADBReply {
TVAuthorization authorization(const TVCommandOutput& output);
bool installed(const TVCommandOutput& output);
} // namespace TVADBReply

struct TVInstaller {
    // Time limits in seconds.
    static constexpr double disconnectLimit = 6, connectLimit = 12, getStateLimit = 6, installLimit = 120;

    std::string adb; // the adb executable
    std::shared_ptr<const TVProcessRunning> process;
    std::shared_ptr<const TVInstallNetwork> network;

    // Connects adb to the TV (after a disconnect when `again`, so the TV asks once more) and
    // says how far the TV lets this Mac in. What adb answers never throws; a command that
    // cannot run or times out does.
    runtime::Task<TVAuthorization> ask(TVAddress address, bool again) const;
    // Whether the TV has answered its question yet (get-state).
    runtime::Task<TVAuthorization> authorization(TVAddress address) const;
    // Fetches, downloads, checks and installs the current release, reporting approved,
    // verifying, installing and installed in that order. The package is removed on every way out.
    runtime::Task<> install(TVAddress on, std::function<void(const TVInstallStep&)> report) const;
};

} // namespace quendalkit
