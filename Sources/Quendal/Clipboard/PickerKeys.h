// The picker's keyboard: what a key pressed on the Mac's keyboard types into the picker while it
// floats in front of the front app as the key window (defined with the picker's model).
#pragma once

#include "Platform/Events/LocalEventMonitor.h"

namespace platform::keyboard {
class InputSources;
}

namespace clipboardapp {

// A keyboard event of the window server as the app's key window gets it: the characters the key
// types under the Mac's keyboard layout (or the ones a posted event carries).
platform::events::AppEvent keyForThePicker(const platform::events::SystemEvent& e,
                                           const platform::keyboard::InputSources& sources);

}  // namespace clipboardapp
