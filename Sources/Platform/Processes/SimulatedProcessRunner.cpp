/*
 * Stands in for process starts by calling installed functions, and passes other paths to a
 * fallback runner if there is one. Both ways of starting first go through one decision step, which
 * records the call and picks a failure, a program or the fallback, in that order. The mutex covers
 * that step and the setup methods but not the program itself, so a program may call back into the
 * runner.
 */
#include "Platform/Processes/SimulatedProcessRunner.h"

namespace platform::processes {

std::shared_ptr<SimulatedProcessRunner> SimulatedProcessRunner::make(std::shared_ptr<ProcessRunner> fallback) {
    return std::shared_ptr<SimulatedProcessRunner>(new SimulatedProcessRunner(std::move(fallback)));
}

void SimulatedProcessRunner::install(std::string path, Program program) {
    std::lock_guard guard(lock_);
    // An empty function uninstalls the path; start() reads an empty Program as "use the fallback",
    // so one must not be stored.
    if (!program) {
        programs_.erase(path);
        return;
    }
    programs_[std::move(path)] = std::move(program);
}

void SimulatedProcessRunner::remove(const std::string& path) {
    std::lock_guard guard(lock_);
    programs_.erase(path);
}

void SimulatedProcessRunner::redirect(std::string path, std::string target) {
    std::lock_guard guard(lock_);
    // The target goes straight to the fallback: it is not looked up among the installed programs
    // or redirected again.
    redirects_[std::move(path)] = std::move(target);
}

void SimulatedProcessRunner::failNextStart(const std::string& path, std::string error) {
    std::lock_guard guard(lock_);
    // One failure is kept per path; a second call before the start replaces the error.
    failures_[path] = std::move(error);
}

std::vector<SimulatedProcessRunner::Call> SimulatedProcessRunner::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

void SimulatedProcessRunner::clearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

// Absent: not installed here (the fallback, if any, takes it). A result: the start failed.
std::optional<ProcessResult> SimulatedProcessRunner::start(const std::string& executable,
                                                           const std::vector<std::string>& arguments, bool launched,
                                                           Program& program, std::string& target) {
    std::lock_guard guard(lock_);
    // Failed starts are recorded too, and under the path the caller gave, not the redirect's
    // target.
    calls_.push_back({executable, arguments, launched});
    ProcessResult failed;
    if (auto f = failures_.find(executable); f != failures_.end()) {
        failed.startError = f->second;
        failures_.erase(f);
        return failed;
    }
    if (auto p = programs_.find(executable); p != programs_.end()) {
        // Copied, so it can run after the lock is released even if the path is removed meanwhile.
        program = p->second;
        return std::nullopt;
    }
    target = executable;
    if (auto r = redirects_.find(executable); r != redirects_.end()) target = r->second;
    if (fallback_) return std::nullopt;
    failed.startError = "No such file or directory";
    return failed;
}

ProcessResult SimulatedProcessRunner::run(const std::string& executable, const std::vector<std::string>& arguments) {
    Program program;
    std::string target;
    if (auto failed = start(executable, arguments, false, program, target)) return *failed;
    // start() reports a failure when there is no fallback, so the pointer is set here.
    if (!program) return fallback_->run(target, arguments);
    ProcessResult r = program(arguments);
    r.started = true;
    r.startError.clear();
    return r;
}

bool SimulatedProcessRunner::launch(const std::string& executable, const std::vector<std::string>& arguments) {
    Program program;
    std::string target;
    if (start(executable, arguments, true, program, target)) return false;
    if (!program) return fallback_->launch(target, arguments);
    // Runs to its end in the caller's thread; its result is dropped, so a non-zero exit still
    // counts as launched.
    program(arguments);
    return true;
}

} // namespace platform::processes
