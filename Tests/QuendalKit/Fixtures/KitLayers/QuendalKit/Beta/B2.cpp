#include "../../Quendal/Shell/Shared.h"
