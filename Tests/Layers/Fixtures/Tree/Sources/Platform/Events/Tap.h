#pragma once
#include "../Audio/Device.h"
