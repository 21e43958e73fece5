#pragma once
#include "Platform/Audio/Device.h"
