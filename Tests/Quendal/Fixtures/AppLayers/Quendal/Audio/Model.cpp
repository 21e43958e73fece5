#include "Quendal/Audio/Model.h"

#include "../../Quendal/Display/Panel.h"
