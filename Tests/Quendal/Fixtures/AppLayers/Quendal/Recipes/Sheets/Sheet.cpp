#include "../Page.h"
#include "../../Onboarding/Setup.h"
