#include "Platform/AudioServerPlugIn/Host.h"
#include "Runtime/Clock.h"
#include <cstdint>
