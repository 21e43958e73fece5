#pragma once
// The view layer's desktop on Qt (ViewKit/Desktop.h): the focus window's screen, the
// application's beep and override cursor, cover windows of the QtWindow kind and activation
// watches. Every QtHost gives one to its views; each entry does what the plain stand-in does
// while no Qt application runs.

#include <memory>

#include "ViewKit/Desktop.h"

namespace viewkitqt {

std::shared_ptr<viewkit::Desktop> makeQtDesktop();

} // namespace viewkitqt
