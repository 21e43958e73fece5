/*
 * Composes the administrator's shell line for installing or removing the plug-in and hands it to
 * the environment's runner. The same steps travel twice, once as an AppleScript text and once as a
 * list of commands, so a change to one has to be made in the other. Paths pass through two layers
 * of quoting, first for the shell and then for the AppleScript literal around it. install() and
 * uninstall() share runAsAdmin(), which reduces the runner's outcome to none or a sentence.
 */
#include "Quendal/Audio/DriverInstaller.h"

#include "AudioCore/MicChain.h"
#include "Platform/Audio/SimulatedAudioHardware.h"

#include <cstdlib>

namespace audioapp::DriverInstaller {

namespace pp = platform::processes;

namespace {

// The path as the administrator's commands name it, without env.root in front; isInstalled() is
// the one that is given the root.
const std::string installed{audiocore::QuendalMic::driverPath};

// Runs the line, given also as the commands it is made of, as administrator.
std::optional<std::string> runAsAdmin(const Environment& env, std::string_view line, bool stopOnFailure,
                                      std::vector<pp::PrivilegedCommand> commands) {
    if (!env.runner) return std::string(failedMessage);
    pp::PrivilegedRequest request{adminScript(line), stopOnFailure, std::move(commands)};
    const pp::PrivilegedOutcome outcome = env.runner->run(request);
    switch (outcome.kind) {
    case pp::PrivilegedOutcome::Kind::succeeded: return std::nullopt;
    // A script that cannot even be made has changed nothing: that is a failure, not a success.
    case pp::PrivilegedOutcome::Kind::notCompiled: return std::string(failedMessage);
    case pp::PrivilegedOutcome::Kind::failed: break;
    }
    // -128 is AppleScript's number for a cancelled dialog, so it gets its own sentence before the
    // script's error text is considered.
    if (outcome.errorNumber == -128) return std::string(cancelledMessage);
    if (outcome.errorMessage) return *outcome.errorMessage;
    return std::string(failedMessage);
}

} // namespace

std::string shellQuote(std::string_view path) {
    std::string out = "'";
    for (char c : path) {
        // Inside single quotes the shell takes every character literally except the quote itself.
        // So the quoted word is closed, an escaped quote is added and a new quoted part is opened:
        // it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    out += '\'';
    return out;
}

std::string appleScriptEscape(std::string_view text) {
    std::string doubled;
    for (char c : text) {
        if (c == '\\') doubled += "\\\\";
        else doubled += c;
    }
    std::string out;
    for (char c : doubled) {
        if (c == '"') out += "\\\"";
        else out += c;
    }
    return out;
}

std::string adminScript(std::string_view line) {
    return "do shell script \"" + appleScriptEscape(line) + "\" with administrator privileges";
}

// The old bundle goes first because cp -R into an existing folder would place the new one inside
// it. set -e stops at the first failing step, while "|| true" keeps a killall that finds no
// process from failing the line. The restart comes last so that the service finds the complete
// bundle with its final owner and rights.
std::string installLine(std::string_view source) {
    const std::string d = shellQuote(installed), s = shellQuote(source);
    return "set -e; rm -rf " + d + "; cp -R " + s + " " + d + "; chown -R root:wheel " + d + "; chmod -R go-w " + d +
           "; killall coreaudiod || true";
}

std::string removeLine() { return "rm -rf " + shellQuote(installed) + "; killall coreaudiod || true"; }

std::optional<std::filesystem::path> bundled(const Environment& env) {
    if (!env.resources) return std::nullopt;
    return *env.resources / "QuendalMic.driver";
}

std::optional<std::filesystem::path> defaultResources(const std::optional<std::filesystem::path>& given) {
    // An empty path counts as not given, so a setting that is present but blank still falls back
    // to the built folder.
    if (given && !given->empty()) return *given;
#ifdef QUENDAL_BUILT_RESOURCES
    return std::filesystem::path(QUENDAL_BUILT_RESOURCES);
#else
    return std::nullopt;
#endif
}

Environment simulated(std::filesystem::path root, std::optional<std::filesystem::path> resources,
                      std::shared_ptr<platform::audio::SimulatedAudioHardware> hardware) {
    std::vector<std::filesystem::path> trusted;
    if (resources) trusted.push_back(*resources);
    auto runner = pp::SimulatedPrivilegedRunner::make(root, std::move(trusted));
    // The hook holds the hardware weakly, so the runner does not keep it alive; once the hardware
    // is gone, a restart does nothing here.
    runner->setProcess("coreaudiod", [weak = std::weak_ptr(hardware)] {
        if (auto hw = weak.lock()) hw->reloadPlugIns();
    });
    return {std::move(root), std::move(resources), std::move(runner)};
}

bool isInstalled(const Environment& env) { return audiocore::QuendalMic::isInstalled(env.root.string()); }

std::optional<std::string> install(const Environment& env) {
    const auto source = bundled(env);
    std::error_code ec;
    // The overload with an error code does not throw: a folder that cannot be read counts as a
    // missing bundle.
    if (!source || !std::filesystem::exists(*source, ec)) return std::string(notBundledMessage);
    const std::string s = source->string();
    // The true passed here corresponds to set -e in the line, and the one beside killall to its
    // "|| true".
    auto outcome = runAsAdmin(env, installLine(s), true,
                              {
                                  {{"rm", "-rf", installed}},
                                  {{"cp", "-R", s, installed}},
                                  {{"chown", "-R", "root:wheel", installed}},
                                  {{"chmod", "-R", "go-w", installed}},
                                  {{"killall", "coreaudiod"}, true},
                              });
    // A line that ended well but left no bundle behind did not install anything.
    if (!outcome && !isInstalled(env)) return std::string(failedMessage);
    return outcome;
}

std::optional<std::string> uninstall(const Environment& env) {
    return runAsAdmin(env, removeLine(), false,
                      {
                          {{"rm", "-rf", installed}},
                          {{"killall", "coreaudiod"}, true},
                      });
}

} // namespace audioapp::DriverInstaller
