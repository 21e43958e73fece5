#pragma once
// Installs and removes the virtual-microphone plug-in (QuendalMic.driver): one shell line run
// with administrator rights copies the bundle from the application's resources into the
// system's audio plug-in folder, or deletes it there, and restarts the audio service.
// The outcome is none on success, else the sentence to show.

#include "Platform/Processes/PrivilegedRunner.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::audio {
class SimulatedAudioHardware;
}

namespace audioapp::DriverInstaller {

struct Environment {
    // The simulated Mac's root folder on this machine; empty: the real root.
    std::filesystem::path root;
    // The application's resource folder; none when the application has none.
    std::optional<std::filesystem::path> resources;
    std::shared_ptr<platform::processes::PrivilegedRunner> runner;
};

inline constexpr std::string_view notBundledMessage =
    "The driver is not bundled with this build. Run scripts/build-app.sh.";
inline constexpr std::string_view failedMessage = "Installation failed.";
inline constexpr std::string_view cancelledMessage = "Cancelled.";

// One shell word: the path in single quotes, each single quote in it written as '\''.
std::string shellQuote(std::string_view path);
// For an AppleScript string literal: backslashes doubled first, then double quotes escaped.
std::string appleScriptEscape(std::string_view text);
// do shell script "<escaped line>" with administrator privileges
std::string adminScript(std::string_view line);
// The installing line, from the bundle at `source` to the plug-in folder.
std::string installLine(std::string_view source);
// The removing line.
std::string removeLine();

// resources/QuendalMic.driver, or none without a resource folder.
std::optional<std::filesystem::path> bundled(const Environment& env);
// Whether the plug-in folder holds the bundle now.
bool isInstalled(const Environment& env);

// The application's resource folder: `given` when set and not empty (the shell: the run's
// QUENDAL_RESOURCES_DIR), else the build's folder of the plug-in bundle.
std::optional<std::filesystem::path> defaultResources(const std::optional<std::filesystem::path>& given);
// The installer on the simulated Mac: an administrator over `root` that copies only from
// `resources`, and whose restart of the audio service ("coreaudiod") loads the plug-ins of
// `hardware` afresh.
Environment simulated(std::filesystem::path root, std::optional<std::filesystem::path> resources,
                      std::shared_ptr<platform::audio::SimulatedAudioHardware> hardware);

std::optional<std::string> install(const Environment& env);
std::optional<std::string> uninstall(const Environment& env);

} // namespace audioapp::DriverInstaller
