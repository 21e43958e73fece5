#pragma once
// A child process killed at a chosen step of its work, for tests of what a kill leaves on disk
// and of what the next launch makes of it.

#include <cerrno>
#include <csignal>
#include <functional>
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/Files.h"

namespace testing_support {

// A kill point of the test's own, called by the work where it wants one: `leave` (none: nothing)
// runs just before the kill there, to leave what a step cut short would.
using KillPoint = std::function<void(const std::function<void()>& leave)>;

// Runs `work` in a child process (forked) that kills itself (SIGKILL) at the `killAt`-th kill
// point once `work` begins (after `before`, which runs unharmed): each step of the file helpers
// and each call of the point `work` is given, counted together in the order they come; 0: no
// kill. `meanwhile` runs here while the child does, given its process id. The child never
// returns into the test. The wait status: signalled when it died on the way, else exited with
// what `work` answered.
inline int killedAtPoint(int killAt, const std::function<int(const KillPoint& point)>& work,
                         const std::function<void()>& before = {}, const std::function<void(pid_t)>& meanwhile = {}) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (before) before();
        int calls = 0;
        const KillPoint point = [&](const std::function<void()>& leave) {
            if (++calls != killAt) return;
            if (leave) leave();
            ::raise(SIGKILL);
        };
        support::files::setFaultCodeHook([&](std::string_view) {
            point({});
            return 0;
        });
        ::_exit(work(point));
    }
    if (meanwhile) meanwhile(pid);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The same with the file helpers' steps alone; the child exits with 0 when every step ran.
inline int killedAtStep(int killAt, const std::function<void()>& work, const std::function<void()>& before = {}) {
    return killedAtPoint(
        killAt,
        [&](const KillPoint&) {
            work();
            return 0;
        },
        before);
}

} // namespace testing_support
