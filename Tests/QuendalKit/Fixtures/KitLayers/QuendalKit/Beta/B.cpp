#include "QuendalKit/Beta/B.h"
#include "QuendalKit/Alpha/A.h"
#include "Quendal/Shell/Shared.h"
