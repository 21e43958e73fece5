#pragma once
#include "QuendalKit/Delta/D.h"
