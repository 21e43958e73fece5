/*
 * Drives adb through the command runner it is given and turns the printed replies into an
 * authorization state or an install verdict. Asking a TV connects first and confirms with
 * get-state only when the connect reads as ready. Installing is one sequence of fetch, download,
 * check and adb install, in which a thrown error or a cancellation skips the remaining steps and
 * their reports.
 */
#include "QuendalKit/TV/TVInstaller.h"

#include <algorithm>
#include <filesystem>

#include "QuendalKit/TV/TVText.h"
#include "Runtime/Blocking.h"
#include "Support/Unicode.h"

namespace quendalkit {

namespace TVADBReply {

TVAuthorization authorization(const TVCommandOutput& output) {
    const std::string t = support::unicode::lowercased(tvtext::trimmedWhiteSpace(output.text));
    if (output.status == 0) {
        // A zero status is not enough, a line has to say so too. Matching whole lines or their
        // beginnings lets notices on other lines pass by, and keeps a message that merely mentions
        // a device from reading as ready.
        for (const std::string& line : tvtext::nonEmptyLines(t))
            if (line == "device" || line.starts_with("connected to ") || line.starts_with("already connected to "))
                return TVAuthorization::ready;
    }
    auto has = [&](std::string_view phrase) { return t.find(phrase) != std::string::npos; };
    // Rejection is tested before waiting, so a reply with phrases of both kinds counts as
    // rejected. These tests also apply to a zero status when no line above matched.
    if (has("connection rejected") || has("authorization denied") || has("user denied"))
        return TVAuthorization::rejected;
    // For example, "error: device unauthorized" with status 1 gives waiting.
    if (has("unauthorized") || has("authenticate") || has("authorizing") || has("offline"))
        return TVAuthorization::waiting;
    // Empty output and unknown wording end up here.
    return TVAuthorization::unreachable;
}

bool installed(const TVCommandOutput& output) {
    if (output.status != 0) return false;
    const auto lines = tvtext::nonEmptyLines(output.text);
    // The word must fill its line, in this letter case, apart from spaces and tabs around it:
    // "Performing Install" followed by "Success" passes, "Success: 0 files" does not.
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return support::unicode::trimmedSpacesAndTabs(line) == "Success";
    });
}

} // namespace TVADBReply

namespace {

// adb expects the device choice before the command, so {"get-state"} becomes "-s",
// "tv.local:5555", "get-state".
std::vector<std::string> forTV(const TVAddress& address, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-s", address.serial()});
    return arguments;
}

// Removes the downloaded package however the install ends, also when its task is dropped.
struct RemovedOnExit {
    std::string path;
    ~RemovedOnExit() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

// g++ 12 may destroy temporaries inside a co_await expression twice: every argument list and
// awaiter below is a named variable first.
runtime::Task<TVCommandOutput> runADB(const TVInstaller& installer, std::vector<std::string> arguments, double limit) {
    // This is not a coroutine, so the installer reference is used only during the call; the
    // calling coroutine's own copy keeps the runner alive while the task is awaited.
    return installer.process->run(installer.adb, std::move(arguments), limit);
}

runtime::Task<TVAuthorization> askTV(TVInstaller installer, TVAddress address, bool again) {
    if (again) {
        // Only the reply is ignored: a disconnect that throws, for instance on its time limit,
        // ends the ask before the connect.
        auto disconnect = runADB(installer, {"disconnect", address.serial()}, TVInstaller::disconnectLimit);
        (void)co_await std::move(disconnect); // whatever it says, the connect follows
    }
    auto connect = runADB(installer, {"connect", address.serial()}, TVInstaller::connectLimit);
    TVCommandOutput connected = co_await std::move(connect);
    TVAuthorization answer = TVADBReply::authorization(connected);
    if (answer != TVAuthorization::ready) co_return answer;
    // A good connect reply is not final. If get-state then says the device is unauthorized, the
    // result is waiting.
    auto confirm = installer.authorization(address);
    co_return co_await std::move(confirm);
}

runtime::Task<TVAuthorization> stateOf(TVInstaller installer, TVAddress address) {
    auto getState = runADB(installer, forTV(address, {"get-state"}), TVInstaller::getStateLimit);
    TVCommandOutput state = co_await std::move(getState);
    co_return TVADBReply::authorization(state);
}

runtime::Task<> installOn(TVInstaller installer, TVAddress address, std::function<void(const TVInstallStep&)> report) {
    co_await runtime::checkCancelled();
    report(TVInstallStep{TVInstallStep::approved, {}});
    auto fetch = installer.network->release();
    TVRelease release = co_await std::move(fetch);
    report(TVInstallStep{TVInstallStep::verifying, {}});
    auto download = installer.network->download(release);
    // The path stays empty until the download returns, so a failed download leaves nothing to
    // remove here. After that the file lives as long as this frame, which covers both the hashing
    // and the adb install.
    RemovedOnExit package;
    package.path = co_await std::move(download);
    // Hashing up to 250 MiB happens off the awaiting executor; cancelling the install does not
    // stop a check already running, the check after it does.
    std::function<void(const runtime::CancelHandle&)> check =
        [release, path = package.path](const runtime::CancelHandle&) { release.verify(path); };
    auto checking = runtime::runBlocking<void>(std::move(check));
    co_await checking;
    // A cancellation that arrived during the hashing takes effect here, before adb is given the
    // package.
    co_await runtime::checkCancelled();
    report(TVInstallStep::installingVersion(release.versionName));
    // "-r" lets adb replace a copy of the app that is already on the TV.
    auto install = runADB(installer, forTV(address, {"install", "-r", package.path}), TVInstaller::installLimit);
    TVCommandOutput output = co_await std::move(install);
    if (!TVADBReply::installed(output)) throw TVInstallError(TVInstallError::installFailed);
    report(TVInstallStep::installedVersion(release.versionName));
}

} // namespace

// The installer is passed on by value, so the task holds its own adb path and shared pointers and
// does not depend on this object's lifetime.
runtime::Task<TVAuthorization> TVInstaller::ask(TVAddress address, bool again) const {
    return askTV(*this, address, again);
}

runtime::Task<TVAuthorization> TVInstaller::authorization(TVAddress address) const { return stateOf(*this, address); }

runtime::Task<> TVInstaller::install(TVAddress on, std::function<void(const TVInstallStep&)> report) const {
    return installOn(*this, std::move(on), std::move(report));
}

} // namespace quendalkit
