#include "Quendal/Audio/WindowEditorHost.h"

#include "AudioCore/PluginEditorView.h"
#include "Quendal/Seams/WindowSystem.h"
#include "Runtime/Runtime.h"

#include <utility>

namespace audioapp {

namespace {

class EditorWindow final : public audiocore::PluginEditorWindow {
  public:
    explicit EditorWindow(std::function<void()> willClose) : willClose_(std::move(willClose)) {}

    void attach(std::unique_ptr<seams::ShellWindow> window) { window_ = std::move(window); }
    void bringToFront() override {
        if (window_) window_->show(true);
    }
    void close() override {
        if (window_ && window_->isVisible()) window_->hide();
        closed();
    }
    // The window has gone from the screen, by the user or by close(): tell the rack once.
    void closed() {
        if (done_) return;
        done_ = true;
        // The rack drops this object from the handler; the window itself goes on the main
        // queue's next turn, never inside its own close event.
        if (window_) {
            std::shared_ptr<seams::ShellWindow> gone(std::move(window_));
            runtime::mainQueue().post([gone] {});
        }
        if (auto handler = std::exchange(willClose_, {})) handler();
    }

  private:
    std::unique_ptr<seams::ShellWindow> window_;
    std::function<void()> willClose_;
    bool done_ = false;
};

} // namespace

std::shared_ptr<audiocore::PluginEditorWindow> WindowEditorHost::open(const audiocore::PluginEditorContent& content,
                                                                      std::function<void()> willClose) {
    auto editor = std::make_shared<EditorWindow>(std::move(willClose));
    seams::WindowRequest r;
    r.kind = seams::WindowRequest::Kind::secondary;
    r.title = content.title;
    r.size = audiocore::pluginEditorWindowSize(content);
    // Its own "Done" (and Escape) closes it: a window without a window manager has no other
    // close control.
    r.content = audiocore::pluginEditorElement(content, [weak = std::weak_ptr<EditorWindow>(editor)] {
        if (auto e = weak.lock()) e->close();
    });
    r.onUserClose = [weak = std::weak_ptr<EditorWindow>(editor)] {
        if (auto e = weak.lock()) e->closed();
    };
    auto window = windows_.makeWindow(std::move(r));
    if (!window) return nullptr;
    window->centreUnderPointer(0);
    editor->attach(std::move(window));
    editor->bringToFront();
    return editor;
}

} // namespace audioapp
