#include "Platform/Audio/Device.h"
#include "Platform/Events/Tap.h"
#include "Runtime/Clock.h"
