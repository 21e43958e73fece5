#include "Quendal/Recipes/Page.h"

#include "ViewKit/Desktop.h"
#include "ViewKitQt/QtWindow.h"
