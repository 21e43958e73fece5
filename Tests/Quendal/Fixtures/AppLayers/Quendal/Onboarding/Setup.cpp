#include "Quendal/Onboarding/Setup.h"

#include "Quendal/Audio/Model.h"
#include "Quendal/Controls/Control.h"
#include "Quendal/Shell/Root.h"
