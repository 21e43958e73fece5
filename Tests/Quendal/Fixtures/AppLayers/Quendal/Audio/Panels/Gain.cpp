// The audio folder's own Display subfolder, not the display feature.
#include "../Display/Meter.h"
