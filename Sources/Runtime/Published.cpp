// Signal, Published and Subscription are header-only templates; this unit checks the header
// compiles on its own.
#include "Runtime/Published.h"
