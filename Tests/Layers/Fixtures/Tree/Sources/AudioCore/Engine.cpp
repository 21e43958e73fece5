#include "Engine.h"
#include "ViewKit/View.h"
#include "QuendalKit/Recipe.h"
#include <QObject>
#include "Platform/HID/Report.h"
