// A page of the shell: handed what it uses, it does not include the run.
#include "Quendal/Shell/Root.h"
#include "Run.h"
