#include "../Root.h"
#include "../../Audio/Model.h"
