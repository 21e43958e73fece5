#pragma once
// Effect editor windows over the shell's window system: each is a secondary window titled with
// the slot's name that shows the effect's generic editor (or the fallback text) above a "Done"
// bar, centred, in front and key. Closing it, by the user (its window's close button, Done or
// Escape) or by the rack, hides it and calls the rack's will-close handler once.

#include "AudioCore/PluginEditorHost.h"

#include <functional>
#include <memory>

namespace seams {
class WindowSystem;
}

namespace audioapp {

class WindowEditorHost final : public audiocore::PluginEditorHost {
  public:
    // The window system must outlive the host and the windows it opened.
    explicit WindowEditorHost(seams::WindowSystem& windows) : windows_(windows) {}
    std::shared_ptr<audiocore::PluginEditorWindow> open(const audiocore::PluginEditorContent& content,
                                                        std::function<void()> willClose) override;

  private:
    seams::WindowSystem& windows_;
};

} // namespace audioapp
