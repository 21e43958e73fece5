#include "QuendalKit/Delta/D.h"
#include "../Epsilon/E.h"
