#pragma once
// The desktop's file manager for the running app: reached over the session bus (Qt's D-Bus
// module), so that revealing a file shows it selected in the file manager the user runs.

#include <memory>

namespace platform::workspace {
class FileManagerBus;
}

namespace viewkitqt {

// The file manager on the session bus of this process; a bus that is not there answers every
// request with "not taken". Needs a Qt application; requests are answered on its thread.
std::shared_ptr<platform::workspace::FileManagerBus> sessionFileManager();

// Whether this Qt application draws on a real desktop (not offscreen), where revealing a file
// may start anything real.
bool onRealDesktop();

} // namespace viewkitqt
