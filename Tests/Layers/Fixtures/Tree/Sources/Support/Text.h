#pragma once
#include "Runtime/Clock.h"
#include <string>
