// Preloaded into the app by its process test: a terminate request that arrives while the shared
// libraries' initialisers run, before any of the program's own code. What the app starts
// itself is not preloaded with it.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void terminateWhileTheLibrariesStart(void) {
    unsetenv("LD_PRELOAD");
    kill(getpid(), SIGTERM);
}
