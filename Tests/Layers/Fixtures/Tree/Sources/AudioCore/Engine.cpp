#include "Engine.h"
#include "Platform/HID/Report.h"
#include "QuendalKit/Recipe.h"
#include "ViewKit/View.h"
#include <QObject>
