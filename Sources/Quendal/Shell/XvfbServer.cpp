/*
 * Runs Xvfb as a child process and makes it the display of this process. start() forks, learns the
 * display number through a pipe and puts it in DISPLAY, so it has to run before anything opens a
 * display. The methods share pid_, which is positive while there is a child to stop and reap and
 * -1 otherwise. stop() and the destructor rely on that, so every path that reaps the child must
 * reset it.
 */
#include "Quendal/Shell/XvfbServer.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace shell {

bool XvfbServer::needed() {
    // A variable that is set but empty counts as not set, so DISPLAY="" alone still asks for a
    // server.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY") && !set("QT_QPA_PLATFORM");
}

bool XvfbServer::start(std::string* error, int width, int height) {
    if (pid_ > 0) return true;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (error) *error = std::string("could not make a pipe: ") + std::strerror(errno);
        return false;
    }
    // Xvfb writes the display number it took to the descriptor given with -displayfd. It runs
    // in a process group of its own, so a Ctrl-C meant for the app reaches the app alone (which
    // then stops the server last), and it is told to stop if the app dies without doing so.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        // Saved first, as the two closes may change errno.
        const int err = errno;
        close(fds[0]);
        close(fds[1]);
        if (error) *error = std::string("could not start Xvfb: ") + std::strerror(err);
        return false;
    }
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between fork and prctl, its death signal will not come. The child
        // then has another parent and leaves by itself.
        if (getppid() != parent) _exit(127);
        dup2(fds[1], 3);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        const char* argv[] = {"Xvfb",         "-displayfd", "3",   "-screen",  "0",
                              screen.c_str(), "-nolisten",  "tcp", "-noreset", nullptr};
        execvp("Xvfb", const_cast<char* const*>(argv));
        // Reached only when execvp failed. _exit skips the exit handlers and buffered output
        // copied from the parent.
        _exit(127);
    }
    // With the parent's copy of the write end closed, read returns 0 once the child is gone.
    close(fds[1]);
    pid_ = pid;
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, std::size_t(n));
            // The newline marks the end of the number, which may come in pieces: "10" and then
            // "4\n" make 104.
            if (number.find('\n') != std::string::npos) break;
        }
        int status = 0;
        // This call reaps the child, so pid_ is reset at once. The system may give the number to
        // another process, which stop() would then signal.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (pid_ <= 0 || number.empty()) {
        // Ends a child that is still running but reported no display, and does nothing if it was
        // already reaped.
        stop();
        if (error) *error = "Xvfb did not start a display";
        return false;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

void XvfbServer::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits about a second, 50 rounds of 20 ms, for a clean end. After that SIGKILL cannot be
    // ignored, so the blocking wait below returns.
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

XvfbServer::~XvfbServer() { stop(); }

} // namespace shell
