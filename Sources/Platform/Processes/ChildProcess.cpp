#include "Platform/Processes/ChildProcess.h"

#include "Runtime/Runtime.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::processes {

namespace {

// A spawned process, known by its pid until waitpid has collected it. After that the system may
// give the number to another process, so ended_ bars any further waitpid or kill.
class RealChild final : public ChildProcess {
  public:
    explicit RealChild(pid_t pid) : pid_(pid) {}
    ~RealChild() override {
        // The thread below copies the pid because this object is gone by the time the child ends.
        if (!ended_ && !poll()) {
            // Still running and no longer watched: reap it when it ends, so it leaves no zombie.
            std::thread([pid = pid_] {
                int status = 0;
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        }
    }
    bool isRunning() override {
        std::lock_guard guard(lock_);
        return !ended_ && !poll();
    }
    void terminate() override {
        std::lock_guard guard(lock_);
        // poll() comes first: a child that has not been reaped keeps its pid, even as a zombie, so
        // after a false result the signal cannot reach an unrelated process with the same number.
        if (!ended_ && !poll()) ::kill(pid_, SIGTERM);
    }
    std::optional<int> exitStatus() override {
        std::lock_guard guard(lock_);
        if (!ended_) poll();
        return status_;
    }

  private:
    // Reaps the process if it has ended; true when it has.
    bool poll() {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        // With WNOHANG, waitpid gives 0 while the child runs, its pid once reaped and -1 on an
        // error. An error such as ECHILD also counts as ended, without a status; otherwise a
        // caller looping on isRunning() would never stop.
        if (r == 0) return false;
        ended_ = true;
        // An exit code of 3 gives status_ 3; a child killed by SIGTERM fails WIFEXITED and leaves
        // status_ empty.
        if (r == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
        return true;
    }
    std::mutex lock_;
    pid_t pid_;
    bool ended_ = false;
    std::optional<int> status_;
};

class SimulatedChild final : public ChildProcess, public std::enable_shared_from_this<SimulatedChild> {
  public:
    SimulatedChild(int status, std::function<void(bool)> onEnd) : status_(status), onEnd_(std::move(onEnd)) {}
    // Kept out of the constructor because weak_from_this() yields nothing until a shared_ptr owns
    // the object; simulatedProcess() calls it right after make_shared.
    void arm(runtime::Duration runs) {
        if (runs <= runtime::Duration::zero()) {
            end(false);
            return;
        }
        // A weak reference does not keep the child alive: if its last handle is dropped before the
        // time is up, the timer does nothing and onEnd_ is not called.
        end_ = runtime::mainQueue().postAfter(runs, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->end(false);
        });
    }
    bool isRunning() override {
        std::lock_guard guard(lock_);
        return !ended_;
    }
    void terminate() override { end(true); }
    std::optional<int> exitStatus() override {
        std::lock_guard guard(lock_);
        if (!ended_ || terminated_) return std::nullopt;
        return status_;
    }

  private:
    // The first caller wins: the timer and terminate() can both arrive here, and ended_ turns the
    // later one away. The callback is moved out under the lock but called after its release, so it
    // can ask this child for isRunning() or exitStatus() without a deadlock and sees the final
    // state.
    void end(bool terminated) {
        std::function<void(bool)> onEnd;
        {
            std::lock_guard guard(lock_);
            if (ended_) return;
            ended_ = true;
            terminated_ = terminated;
            onEnd = std::move(onEnd_);
        }
        end_.cancel();
        if (onEnd) onEnd(terminated);
    }
    std::mutex lock_;
    int status_;
    std::function<void(bool)> onEnd_;
    runtime::CancelHandle end_;
    bool ended_ = false;
    bool terminated_ = false;
};

} // namespace

std::shared_ptr<ChildProcess> RealChildProcesses::start(const std::string& executable,
                                                        const std::vector<std::string>& arguments, Output output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == Output::discarded) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Nothing else of this process is handed on: a child that outlives it (the relaunch's
    // shell) must not keep its sockets or pipes open.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The pointers lead into `executable` and `arguments`, which stay unchanged until posix_spawn
    // returns. The list must end with a null pointer.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The path is used as given, with no search through PATH. Failure comes back as the return
    // value, not through errno, and pid is meaningful only when that value is 0.
    const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return nullptr;
    return std::make_shared<RealChild>(pid);
}

std::shared_ptr<ChildProcess> simulatedProcess(runtime::Duration runs, int exitStatus,
                                               std::function<void(bool)> onEnd) {
    auto child = std::make_shared<SimulatedChild>(exitStatus, std::move(onEnd));
    child->arm(runs);
    return child;
}

std::shared_ptr<SimulatedChildProcesses> SimulatedChildProcesses::make() {
    // make_shared cannot reach the private constructor, hence the plain new.
    return std::shared_ptr<SimulatedChildProcesses>(new SimulatedChildProcesses());
}

std::shared_ptr<ChildProcess> SimulatedChildProcesses::start(const std::string& executable,
                                                             const std::vector<std::string>& arguments, Output output) {
    Program program;
    {
        std::lock_guard guard(lock_);
        // Logged as asked for, before any mapping and whether or not the start succeeds.
        starts_.push_back({executable, arguments, output});
        if (auto it = programs_.find(executable); it != programs_.end()) program = it->second;
    }
    // A copy is called with lock_ released, so a program may install, remove or start others.
    // mapped() needs the lock free too, as it takes it itself.
    if (program) return program(arguments);
    auto [here, args] = mapped(executable, arguments);
    return real_.start(here, args, output);
}

void SimulatedChildProcesses::mapTool(std::string macPath, std::string pathHere) {
    std::lock_guard guard(lock_);
    tools_[std::move(macPath)] = std::move(pathHere);
}

namespace {

// `path` as one word of a POSIX shell script.
std::string shellQuoted(const std::string& path) {
    // Between single quotes the shell takes every character literally except the quote itself, so
    // that one is closed, escaped and reopened: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Blanks, shell separators, quotes and the ends of the text bound a word: /usr/bin/open is one in
// (/usr/bin/open) but not in /usr/bin/opener or /opt/usr/bin/open.
bool endsWord(const std::string& text, std::size_t at) {
    return at >= text.size() || std::string_view(" \t\n;&|)\"'").find(text[at]) != std::string_view::npos;
}
bool startsWord(const std::string& text, std::size_t at) {
    return at == 0 || std::string_view(" \t\n;&|(\"'").find(text[at - 1]) != std::string_view::npos;
}

// Every word of `script` that is `macPath` (bare, or inside double quotes) becomes the quoted
// path here.
std::string mapInScript(std::string script, const std::string& macPath, const std::string& here) {
    const std::string quoted = shellQuoted(here);
    for (std::size_t at = script.find(macPath); at != std::string::npos; at = script.find(macPath, at)) {
        const std::size_t end = at + macPath.size();
        if (!startsWord(script, at) || !endsWord(script, end)) {
            at = end;
            continue;
        }
        std::size_t from = at, to = end;
        // Double quotes around the path are replaced along with it, since single quotes inside
        // them would be literal characters: with `here` as /opt/open, "/usr/bin/open" x becomes
        // '/opt/open' x.
        if (at > 0 && script[at - 1] == '"' && end < script.size() && script[end] == '"') --from, ++to;
        script.replace(from, to - from, quoted);
        // The search goes on behind the inserted text. Were `here` equal to `macPath`, it would
        // match again between its new quotes and be replaced without end.
        at = from + quoted.size();
    }
    return script;
}

bool isShell(const std::string& executable) {
    return executable == "/bin/sh" || executable == "/bin/bash" || executable == "/bin/zsh" ||
           executable == "/bin/dash";
}

} // namespace

std::pair<std::string, std::vector<std::string>>
SimulatedChildProcesses::mapped(const std::string& executable, std::vector<std::string> arguments) const {
    std::lock_guard guard(lock_);
    auto here = [&](const std::string& path) {
        auto it = tools_.find(path);
        return it == tools_.end() ? path : it->second;
    };
    const bool shell = isShell(executable);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // Only the argument right after -c is searched as script text, and only for a shell. Any
        // other argument changes just when the whole of it equals a mapped path.
        if (shell && i > 0 && arguments[i - 1] == "-c") {
            for (const auto& [mac, path] : tools_) arguments[i] = mapInScript(std::move(arguments[i]), mac, path);
        } else {
            arguments[i] = here(arguments[i]);
        }
    }
    return {here(executable), std::move(arguments)};
}

void SimulatedChildProcesses::install(std::string path, Program program) {
    std::lock_guard guard(lock_);
    programs_[std::move(path)] = std::move(program);
}

void SimulatedChildProcesses::remove(const std::string& path) {
    std::lock_guard guard(lock_);
    programs_.erase(path);
}

std::vector<SimulatedChildProcesses::Start> SimulatedChildProcesses::starts() const {
    std::lock_guard guard(lock_);
    return starts_;
}

namespace {
std::mutex processLock;
// Hands out a reference to the shared slot, so a caller must hold processLock for as long as it
// reads or assigns through it.
std::shared_ptr<ChildProcesses>& processStarter() {
    static std::shared_ptr<ChildProcesses> starter = SimulatedChildProcesses::make();
    return starter;
}
} // namespace

std::shared_ptr<ChildProcesses> childProcesses() {
    std::lock_guard guard(processLock);
    return processStarter();
}

std::shared_ptr<ChildProcesses> installChildProcesses(std::shared_ptr<ChildProcesses> starter) {
    std::lock_guard guard(processLock);
    auto previous = processStarter();
    // A null starter is replaced here so that childProcesses() has something to return. Passing
    // the returned `previous` to a later call puts it back.
    processStarter() = starter ? std::move(starter) : SimulatedChildProcesses::make();
    return previous;
}

} // namespace platform::processes
