// Quendal: the menu-bar application on the demo desk.

#include "Quendal/Seams/ShellEnvironment.h"
#include "Quendal/Shell/App.h"

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A terminate request that comes while the process is still being set up, before main, is held
// rather than taken by its default action: the app's own handler, once it is in place
// (catchTerminateSignals), takes it and ends the run by the quit path. Held from the program's
// pre-initialisation entry, which runs before any shared library's initialisers (the loader
// maps and relocates the libraries before it; that is all that comes first). It runs before the
// sanitizers' own start too, so it asks the kernel directly and is left uninstrumented.
__attribute__((no_sanitize("address", "undefined"))) void holdTerminateSignalsUntilCaught(int, char**, char**) {
    static const unsigned long held = (1UL << (SIGINT - 1)) | (1UL << (SIGTERM - 1));
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &held, nullptr, sizeof held);
}

__attribute__((section(".preinit_array"),
               used)) void (*holdTerminateSignalsEntry)(int, char**, char**) = holdTerminateSignalsUntilCaught;

} // namespace

// The process's environment is read here, once: the run is handed the switches it holds.
int main(int argc, char** argv) { return shell::runApplication(argc, argv, seams::ShellEnvironment::fromProcess()); }
