#include "Quendal/TV/TVProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "Runtime/Blocking.h"

extern char** environ;

namespace tv {

using quendalkit::TVCommandOutput;
using quendalkit::TVInstallError;

namespace {

void pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Text with every invalid or cut UTF-8 sequence replaced by U+FFFD.
std::string decodedUTF8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        std::size_t length = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        std::size_t good = 1;
        while (good < length && i + good < n) {
            unsigned char next = p[i + good];
            const unsigned char low = good == 1 ? lo : 0x80, high = good == 1 ? hi : 0xBF;
            if (next < low || next > high) break;
            ++good;
        }
        if (good == length) out.append(bytes, i, length);
        else out += "\xEF\xBF\xBD"; // one replacement for the longest valid start of a sequence
        i += good;
    }
    return out;
}

// One child for the length of one run.
class RunningTVCommand : public std::enable_shared_from_this<RunningTVCommand> {
  public:
    RunningTVCommand(std::string executable, std::vector<std::string> arguments,
                     const TVProcessRunner::Environment& extra)
        : executable_(std::move(executable)), arguments_(std::move(arguments)) {
        // This process's variables, those the runner sets taking their place.
        for (char** e = environ; e && *e; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            if (std::none_of(extra.begin(), extra.end(), [&](const auto& v) { return v.first == name; }))
                environment_.emplace_back(entry);
        }
        for (const auto& [name, value] : extra) environment_.push_back(name + "=" + value);
    }

    ~RunningTVCommand() {
        if (readEnd_ >= 0) ::close(readEnd_);
        if (writeEnd_ >= 0) ::close(writeEnd_);
    }

    void start() {
        std::lock_guard lock(m_);
        if (cancelled_) throw runtime::CancelledError{};
        // Listed before the child exists: an end of every command that comes while it starts
        // waits for this lock and then finds its process identifier, rather than missing it.
        {
            std::lock_guard registered(registryMutex());
            registry()[this] = weak_from_this();
        }
        struct Unlisted {
            RunningTVCommand* command;
            ~Unlisted() {
                if (command) command->unregister();
            }
        } unlistedOnFailure{this};
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        readEnd_ = fds[0];
        writeEnd_ = fds[1];

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, writeEnd_, 1);
        posix_spawn_file_actions_adddup2(&actions, writeEnd_, 2);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3); // nothing else reaches the child
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, s);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(executable_.c_str()));
        for (auto& a : arguments_) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment_) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        const int error = ::posix_spawn(&pid, executable_.c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (error != 0) throw std::system_error(error, std::generic_category(), executable_);
        pid_ = pid;
        unlistedOnFailure.command = nullptr;
    }

    // The caller gave up: never launch, and end a running child now.
    void cancel() {
        std::lock_guard lock(m_);
        cancelled_ = true;
        terminateLocked(SIGTERM);
    }

    // At quit. Not reaped here: the run that owns the child reaps it.
    void kill() {
        std::lock_guard lock(m_);
        cancelled_ = true;
        if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
    }

    TVCommandOutput run(double timeout, const runtime::CancelHandle& cancelled) {
        start();
        ::close(writeEnd_); // the read end reports end of file once the child has exited
        writeEnd_ = -1;
        const int flags = ::fcntl(readEnd_, F_GETFL);
        if (flags < 0 || ::fcntl(readEnd_, F_SETFL, flags | O_NONBLOCK) != 0) {
            cancel();
            stop();
            throw TVInstallError(TVInstallError::tools);
        }
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(std::max(timeout, 0.0)));
        std::string collected;
        std::vector<char> buffer(TVProcessRunner::readBuffer);
        if (running()) {
            for (;;) {
                if (cancelled.isCancelled()) cancel();
                if (std::chrono::steady_clock::now() >= deadline || cancelled.isCancelled()) {
                    stop();
                    if (cancelled.isCancelled()) throw runtime::CancelledError{};
                    throw TVInstallError(TVInstallError::timedOut);
                }
                readBurst(buffer, collected);
                pause(TVProcessRunner::pollSleep);
                if (!running()) break;
            }
        }
        readBurst(buffer, collected); // the drain: what the child wrote before it ended
        if (cancelled.isCancelled()) throw runtime::CancelledError{};
        return TVCommandOutput{status_, decodedUTF8(collected)};
    }

  private:
    // The commands with a child not yet reaped. Its lock is never taken while waiting for a
    // command's own lock.
    static std::map<RunningTVCommand*, std::weak_ptr<RunningTVCommand>>& registry() {
        static std::map<RunningTVCommand*, std::weak_ptr<RunningTVCommand>> commands;
        return commands;
    }
    static std::mutex& registryMutex() {
        static std::mutex m;
        return m;
    }

    friend void endAllCommands();

    // Whether the child is still running; reaps it (and keeps its status) once it has ended,
    // so that no signal is ever sent to a process identifier that may belong to another by then.
    bool running() {
        std::lock_guard lock(m_);
        return runningLocked();
    }
    bool runningLocked() {
        if (pid_ <= 0 || reaped_) return false;
        int status = 0;
        pid_t got;
        do got = ::waitpid(pid_, &status, WNOHANG);
        while (got < 0 && errno == EINTR);
        if (got == 0) return true;
        reaped_ = true;
        if (got == pid_) status_ = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
        unregister();
        return false;
    }
    void terminateLocked(int signal) {
        if (runningLocked()) ::kill(pid_, signal);
    }
    void unregister() {
        std::lock_guard lock(registryMutex());
        registry().erase(this);
    }

    // Terminate, a short grace, then kill and reap: no child outlives the run, none is left a zombie.
    void stop() {
        std::lock_guard lock(m_);
        terminateLocked(SIGTERM);
        for (int i = 0; i < TVProcessRunner::stopChecks; ++i)
            if (runningLocked()) pause(TVProcessRunner::stopCheckSleep);
        if (runningLocked()) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            status_ = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
            unregister();
        }
    }

    void readBurst(std::vector<char>& buffer, std::string& collected) {
        for (int i = 0; i < TVProcessRunner::readsPerCycle; ++i) {
            const ssize_t n = ::read(readEnd_, buffer.data(), buffer.size());
            if (n <= 0) return; // end of file, nothing yet, or an error: none is reported
            const std::size_t room = TVProcessRunner::outputCap - collected.size();
            collected.append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), room));
        }
    }

    const std::string executable_;
    const std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::mutex m_; // launching, signalling, reaping and cancelled_
    bool cancelled_ = false;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

void endAllCommands() {
    std::vector<std::shared_ptr<RunningTVCommand>> running;
    {
        std::lock_guard lock(RunningTVCommand::registryMutex());
        for (auto& [raw, weak] : RunningTVCommand::registry())
            if (auto command = weak.lock()) running.push_back(std::move(command));
    }
    for (auto& command : running) command->kill();
}

} // namespace

TVCommandOutput TVProcessRunner::runBlocking(const std::string& executable, const std::vector<std::string>& arguments,
                                             double timeout, const runtime::CancelHandle& cancelled,
                                             const Environment& environment) {
    auto command = std::make_shared<RunningTVCommand>(executable, arguments, environment);
    if (cancelled)
        cancelled.onCancel([weak = std::weak_ptr<RunningTVCommand>(command)] {
            if (auto c = weak.lock()) c->cancel();
        });
    return command->run(timeout, cancelled);
}

namespace {

runtime::Task<TVCommandOutput> runCommandBody(std::function<TVCommandOutput(const runtime::CancelHandle&)> body) {
    auto awaiter = runtime::runBlocking<TVCommandOutput>(std::move(body));
    co_return co_await awaiter;
}

} // namespace

// Not a coroutine itself: everything the run needs is copied now, so the runner need not
// outlive the task it returns.
runtime::Task<TVCommandOutput> TVProcessRunner::run(std::string executable, std::vector<std::string> arguments,
                                                    double timeout) const {
    return runCommandBody([executable = std::move(executable), arguments = std::move(arguments), timeout,
                           environment = environment_](const runtime::CancelHandle& cancelled) {
        return runBlocking(executable, arguments, timeout, cancelled, environment);
    });
}

void TVProcessRunner::endAll() { endAllCommands(); }

} // namespace tv
