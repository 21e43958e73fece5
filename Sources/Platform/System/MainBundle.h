#pragma once
// The running application's main bundle on the simulated Mac: its identifier, where it lies
// (an application bundle's folder ends in ".app"), and the version strings of its information
// list. A field the bundle does not have is absent.

#include <memory>
#include <optional>
#include <string>

namespace platform::system {

struct MainBundle {
    std::optional<std::string> identifier;   // "gg.varn.quendal"
    std::string path;                        // "/Applications/Norvane.app"
    std::optional<std::string> shortVersion; // "CFBundleShortVersionString"
    std::optional<std::string> version;      // "CFBundleVersion", the build
    bool operator==(const MainBundle&) const = default;

    // The path's extension without the dot ("app"), empty when it has none.
    std::string pathExtension() const;
    // This application as built: identifier "gg.varn.quendal" in /Applications/Norvane.app,
    // with the build's version and build number.
    static MainBundle built();
};

// The process's main bundle (MainBundle::built() unless another was installed).
MainBundle mainBundle();
// Installs `bundle` for the process; none restores the built one. Returns the previous.
MainBundle installMainBundle(std::optional<MainBundle> bundle);

} // namespace platform::system
