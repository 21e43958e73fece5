#pragma once
// The view layer's desktop on Qt (ViewKit/Desktop.h): the focus window's screen, the
// application's beep and override cursor, cover windows of the QtWindow kind and activation
// watches. Installed as the view layer's desktop when a Qt application starts; each entry does
// what the plain stand-in does while no Qt application runs.

#include "ViewKit/Desktop.h"

namespace viewkitqt {

viewkit::Desktop& qtDesktop();

} // namespace viewkitqt
