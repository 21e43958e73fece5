#include "Quendal/Controls/Control.h"

#include "../../ViewKitQt/WindowActivation.h"
