#pragma once
#include "Quendal/Seams/Hook.h"
