#pragma once
#include "Quendal/Controls/Control.h"
#include "Quendal/Seams/Hook.h"
