#include "Quendal/Recipes/Page.h"

#include "../Shell/Root.h"
#include "Quendal/Audio/Model.h"
#include "Quendal/Controls/Control.h"
#include "Quendal/Onboarding/Setup.h"
#include "ViewKit/ViewKit.h"
