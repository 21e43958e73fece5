#pragma once
// Includes a folder on a cycle without being on it: not a crossing.
#include "QuendalKit/Alpha/A.h"
#include "QuendalKit/Shared.h"
