#include "../A.h"
