#pragma once
#include "Quendal/Shell/Run.h"
