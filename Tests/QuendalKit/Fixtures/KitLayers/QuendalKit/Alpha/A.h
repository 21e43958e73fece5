#pragma once
#include "QuendalKit/Shared.h"
#include "QuendalKit/Beta/B.h"
