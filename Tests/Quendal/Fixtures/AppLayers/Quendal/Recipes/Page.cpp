#include "Quendal/Recipes/Page.h"

#include "Quendal/Audio/Model.h"
#include "Quendal/Controls/Control.h"
#include "Quendal/Onboarding/Setup.h"
#include "../Shell/Root.h"
#include "ViewKit/ViewKit.h"
