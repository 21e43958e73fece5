#pragma once
// Shared by every feature, yet reaches into one.
#include "QuendalKit/Alpha/A.h"
