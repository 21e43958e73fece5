#pragma once
#include "Quendal/Audio/Model.h"
