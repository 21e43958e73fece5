#include "QuendalKit/Beta/B.h"
#include "Quendal/Shell/Shared.h"
#include "QuendalKit/Alpha/A.h"
