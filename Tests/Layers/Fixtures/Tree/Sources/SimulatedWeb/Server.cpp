#include "Server.h"
#include "../Quendal/App.h"
#include "QuendalKit/Recipe.h"
