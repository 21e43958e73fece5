#pragma once
// The application's plain-text diagnostics report: versions, the Mac, the data folder, the
// features and the permissions they need, the recipes, the devices, the displays and the output
// and microphone chains, from the run's own models. Names from outside are shown revealed; display
// identifiers, hardware addresses and the data folder's path as tokens. It does not fail.

#include <string>

namespace shell {

class Run;

struct DiagnosticsReport {
    // `run`'s report.
    static std::string make(Run& run);
};

} // namespace shell
