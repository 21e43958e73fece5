#pragma once
// One QApplication for the whole test program, on Qt's offscreen platform.

#include "../../ViewKitQt/QtTestApp.h"

namespace inputtest {

using qttest::app;

} // namespace inputtest
