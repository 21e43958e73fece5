/*
 * Keeps the simulated workspace's state in plain lists behind one mutex: running applications,
 * processes, the front pid, installed bundles and revealed paths. Queries copy out under the lock,
 * so callers hold snapshots that later changes do not touch. Launching, activating and terminating
 * change the lists under the lock and emit their signal after releasing it. An application sits in
 * both the application and the process list under one pid, drawn from a counter shared with
 * spawned processes. The process-wide instance near the end has a mutex of its own.
 */
#include "Platform/Workspace/Workspace.h"

#include <algorithm>

#include <unistd.h>

namespace platform::workspace {

std::shared_ptr<SimulatedWorkspace> SimulatedWorkspace::make() {
    return std::shared_ptr<SimulatedWorkspace>(new SimulatedWorkspace());
}

std::vector<RunningApp> SimulatedWorkspace::runningApplications() const {
    std::lock_guard lock(lock_);
    return apps_;
}

std::optional<RunningApp> SimulatedWorkspace::frontmostApplication() const {
    std::lock_guard lock(lock_);
    if (!front_) return std::nullopt;
    for (const auto& app : apps_)
        if (app.pid == *front_) return app;
    return std::nullopt;
}

RunningApp SimulatedWorkspace::launch(std::optional<std::string> bundleIdentifier,
                                      std::optional<std::string> localizedName) {
    RunningApp app;
    {
        std::lock_guard lock(lock_);
        // The counter starts at 400 and only rises: the first launch gets 400, the next launch or
        // spawn 401.
        app.pid = nextPid_++;
        app.bundleIdentifier = std::move(bundleIdentifier);
        app.localizedName = std::move(localizedName);
        apps_.push_back(app);
        processes_.push_back({app.pid, 1, std::nullopt});
    }
    // Emitted after the lock is released: the mutex is not recursive, so a handler that asked for
    // the running applications would otherwise deadlock.
    didLaunch.emit(app);
    return app;
}

bool SimulatedWorkspace::activate(pid_t pid) {
    RunningApp app;
    {
        std::lock_guard lock(lock_);
        auto it = std::find_if(apps_.begin(), apps_.end(), [&](const RunningApp& a) { return a.pid == pid; });
        if (it == apps_.end()) return false;
        // Already in front counts as success but sends no second didActivate.
        if (front_ == pid) return true;
        front_ = pid;
        app = *it;
    }
    didActivate.emit(app);
    return true;
}

RunningApp SimulatedWorkspace::activate(const std::string& bundleIdentifier, const std::string& localizedName) {
    std::optional<RunningApp> found;
    {
        std::lock_guard lock(lock_);
        for (const auto& a : apps_)
            if (a.bundleIdentifier == bundleIdentifier) {
                found = a;
                break;
            }
    }
    // The lock is released by now because launch and activate each take it themselves. With
    // several instances of one bundle, the earliest launched is used.
    RunningApp app = found ? *found : launch(bundleIdentifier, localizedName);
    activate(app.pid);
    return app;
}

bool SimulatedWorkspace::setActivationPolicy(pid_t pid, ActivationPolicy policy) {
    std::lock_guard lock(lock_);
    auto it = std::find_if(apps_.begin(), apps_.end(), [&](const RunningApp& a) { return a.pid == pid; });
    if (it == apps_.end()) return false;
    it->activationPolicy = policy;
    return true;
}

bool SimulatedWorkspace::terminate(pid_t pid) {
    RunningApp app;
    {
        std::lock_guard lock(lock_);
        auto it = std::find_if(apps_.begin(), apps_.end(), [&](const RunningApp& a) { return a.pid == pid; });
        if (it == apps_.end()) return false;
        // Copied before the erase invalidates the iterator; the signal below still needs the
        // record.
        app = *it;
        apps_.erase(it);
        if (front_ == pid) front_.reset();
        std::erase_if(processes_, [&](const ProcessInfo& p) { return p.pid == pid; });
    }
    // The flag is set on the copy that goes to the handlers; the list has already dropped the
    // application.
    app.terminated = true;
    didTerminate.emit(app);
    return true;
}

pid_t Workspace::ownPID() const { return static_cast<pid_t>(::getpid()); }

std::optional<ProcessInfo> SimulatedWorkspace::processInfo(pid_t pid) const {
    std::lock_guard lock(lock_);
    for (const auto& p : processes_)
        if (p.pid == pid) return p;
    return std::nullopt;
}

std::optional<pid_t> SimulatedWorkspace::responsibleProcess(pid_t pid) const {
    std::lock_guard lock(lock_);
    // A helper spawned with responsible 400 answers 400; one spawned without answers its own pid.
    for (const auto& p : processes_)
        if (p.pid == pid) return p.responsible.value_or(pid);
    return std::nullopt;
}

pid_t SimulatedWorkspace::ownPID() const {
    {
        std::lock_guard lock(lock_);
        if (ownPID_) return *ownPID_;
    }
    return Workspace::ownPID();
}

RunningApp SimulatedWorkspace::launch(const RunningApp& spec) {
    // The spec supplies everything except the pid and the terminated flag, which are overwritten,
    // so a record of an application that quit can be passed in again.
    RunningApp app = spec;
    {
        std::lock_guard lock(lock_);
        app.pid = nextPid_++;
        app.terminated = false;
        apps_.push_back(app);
        processes_.push_back({app.pid, 1, std::nullopt});
    }
    didLaunch.emit(app);
    return app;
}

pid_t SimulatedWorkspace::spawn(pid_t parent, std::optional<pid_t> responsible) {
    std::lock_guard lock(lock_);
    pid_t pid = nextPid_++;
    processes_.push_back({pid, parent, responsible});
    return pid;
}

void SimulatedWorkspace::exitProcess(pid_t pid) {
    std::lock_guard lock(lock_);
    std::erase_if(processes_, [&](const ProcessInfo& p) { return p.pid == pid; });
}

void SimulatedWorkspace::setOwnPID(pid_t pid) {
    std::lock_guard lock(lock_);
    ownPID_ = pid;
}

void SimulatedWorkspace::revealFile(const std::string& path, std::function<void(bool shown)> answered) {
    DesktopRevealer desktop;
    {
        std::lock_guard lock(lock_);
        revealed_.push_back(path);
        // Copied under the lock and called outside it, so the desktop's handler may use the
        // workspace or even replace itself.
        desktop = desktopReveal_;
    }
    // Calling an empty std::function throws, so a do-nothing one stands in and the code below can
    // answer unconditionally.
    if (!answered) answered = [](bool) {};
    if (desktop) desktop(path, std::move(answered));
    else answered(true);
}

std::vector<std::string> SimulatedWorkspace::revealedFiles() const {
    std::lock_guard lock(lock_);
    return revealed_;
}

void SimulatedWorkspace::setDesktopReveal(DesktopRevealer reveal) {
    std::lock_guard lock(lock_);
    desktopReveal_ = std::move(reveal);
}

namespace {
std::mutex processLock;
std::shared_ptr<Workspace>& processWorkspace() {
    // Built on first use. Both callers hold processLock, which also guards later replacement of
    // the pointer.
    static std::shared_ptr<Workspace> workspace = SimulatedWorkspace::make();
    return workspace;
}
} // namespace

std::shared_ptr<Workspace> sharedWorkspace() {
    std::lock_guard lock(processLock);
    return processWorkspace();
}

std::shared_ptr<Workspace> installSharedWorkspace(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(processLock);
    // A copy, not a reference: it keeps the old workspace alive through the assignment below.
    auto previous = processWorkspace();
    processWorkspace() = workspace ? std::move(workspace) : SimulatedWorkspace::make();
    return previous;
}

std::optional<InstalledApp> SimulatedWorkspace::application(const std::string& bundleIdentifier) const {
    std::lock_guard guard(lock_);
    for (const auto& a : installed_)
        if (a.bundleIdentifier == bundleIdentifier) return a;
    return std::nullopt;
}

std::optional<InstalledApp> SimulatedWorkspace::applicationAt(const std::string& path) const {
    std::lock_guard guard(lock_);
    for (const auto& a : installed_)
        if (a.path == path && !a.bundleIdentifier.empty()) return a;
    return std::nullopt;
}

std::vector<InstalledApp> SimulatedWorkspace::installedApplications() const {
    std::lock_guard guard(lock_);
    return installed_;
}

void SimulatedWorkspace::install(InstalledApp app) {
    std::lock_guard guard(lock_);
    for (auto& a : installed_) {
        // The path is the key. A replaced bundle keeps its place in the order, while bundles with
        // one identifier at two paths both stay, and application() finds the earlier.
        if (a.path == app.path) {
            a = std::move(app);
            return;
        }
    }
    installed_.push_back(std::move(app));
}

} // namespace platform::workspace
