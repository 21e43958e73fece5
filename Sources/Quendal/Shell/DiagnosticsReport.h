#pragma once
// The application's plain-text diagnostics report: versions, the Mac, the data folder, the
// features and the permissions they need, and the recipes. It does not fail.

#include <string>

namespace shell {

struct DiagnosticsReport {
    static std::string make();
};

} // namespace shell
