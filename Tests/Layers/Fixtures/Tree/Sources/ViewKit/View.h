#pragma once
#include "AudioCore/Engine.h"
