// Quendal: the menu-bar application on the demo desk.

#include "Quendal/Seams/ShellEnvironment.h"
#include "Quendal/Shell/App.h"

#include <csignal>

namespace {

// A terminate request that comes while the libraries are still being set up, before main, is
// held rather than taken by its default action: the app's own handler, once it is in place
// (catchTerminateSignals), takes it and ends the run by the quit path.
__attribute__((constructor(101))) void holdTerminateSignalsUntilCaught() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigprocmask(SIG_BLOCK, &held, nullptr);
}

} // namespace

// The process's environment is read here, once: the run is handed the switches it holds.
int main(int argc, char** argv) { return shell::runApplication(argc, argv, seams::ShellEnvironment::fromProcess()); }
