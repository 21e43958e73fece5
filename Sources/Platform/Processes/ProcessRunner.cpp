/*
 * Runs real child processes through posix_spawn, either collecting their output or leaving them to
 * themselves, and builds the runner of the simulated Mac on top. A run makes two pipes, spawns the
 * child with them as its standard output and error, drains both until they end, and only then
 * waits for the exit status. A launch spawns onto the null device and hands the waiting to a
 * detached thread. The two ways share the argument building and the wait, and keep no state
 * between calls.
 */
#include "Platform/Processes/ProcessRunner.h"

#include "Platform/Processes/SimulatedHIDUtil.h"
#include "Platform/Processes/SimulatedProcessRunner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::processes {

namespace {

// Owns one descriptor and closes it once; -1 means none. Copying is off because two owners would
// close the same number twice.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Close-on-exec keeps these ends out of spawned programs; a stray copy of a write end there would
// hold off the end of output.
bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return false;
    readEnd.fd = p[0];
    writeEnd.fd = p[1];
    return true;
}

// The pointers borrow from `executable` and `arguments`, which must outlive the spawn; the closing
// null ends the vector as exec requires.
std::vector<char*> argv(const std::string& executable, const std::vector<std::string>& arguments) {
    std::vector<char*> v;
    v.reserve(arguments.size() + 2);
    v.push_back(const_cast<char*>(executable.c_str()));
    for (const auto& a : arguments) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Retries when a signal interrupts the wait. A child killed by signal 9 gives signal 9 and leaves
// exitStatus at -1; if waitpid fails otherwise, the result stays as it was.
void waitFor(pid_t pid, ProcessResult& result) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return;
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

} // namespace

ProcessResult RealProcessRunner::run(const std::string& executable, const std::vector<std::string>& arguments) {
    ProcessResult result;
    Fd outRead, outWrite, errRead, errWrite;
    if (!makePipe(outRead, outWrite) || !makePipe(errRead, errWrite)) {
        result.startError = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates at descriptors 1 and 2 do not inherit close-on-exec, so they survive into the
    // program while the pipe ends themselves close.
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    auto args = argv(executable, arguments);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // posix_spawn returns its error number instead of setting errno.
        result.startError = std::strerror(rc);
        return result;
    }
    result.started = true;
    // A pipe reports its end only when every write end is closed, so the parent must drop its own
    // or the loop below would never finish.
    outWrite.reset();
    errWrite.reset();
    // Both pipes are drained together, so a child that writes much to one of them never
    // blocks while we wait for the other to end.
    pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.errorOutput};
    int open = 2;
    char buf[16384];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // poll skips negative descriptors, so the finished pipe is left out while the
                // other goes on; outRead or errRead still closes the real one.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    waitFor(pid, result);
    return result;
}

bool RealProcessRunner::launch(const std::string& executable, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto args = argv(executable, arguments);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Nobody waits for a launched process; this reaps it so it does not linger as a zombie.
    std::thread([pid] {
        ProcessResult ignored;
        waitFor(pid, ignored);
    }).detach();
    return true;
}

std::shared_ptr<ProcessRunner> makeSimulatedMacRunner() {
    auto runner = SimulatedProcessRunner::make(std::make_shared<RealProcessRunner>());
    // The local pointer ends here; the function installed in the runner keeps the tool alive.
    SimulatedHIDUtil::make()->installInto(*runner);
    // Command-line outputs run in the Mac's shell; where this machine has none by that name,
    // its POSIX shell stands in.
    if (::access("/bin/zsh", X_OK) != 0) runner->redirect("/bin/zsh", "/bin/sh");
    return runner;
}

} // namespace platform::processes
