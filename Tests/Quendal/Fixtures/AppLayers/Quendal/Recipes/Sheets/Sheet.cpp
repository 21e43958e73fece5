#include "../../Onboarding/Setup.h"
#include "../Page.h"
