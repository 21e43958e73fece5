#pragma once
#include "QuendalKit/Beta/B.h"
#include "QuendalKit/Shared.h"
