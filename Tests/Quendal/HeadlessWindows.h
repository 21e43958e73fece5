#pragma once
// The shell's windows on the view layer's headless test host, for page and shell tests.

#include <memory>
#include <vector>

#include "Quendal/Seams/WindowSystem.h"
#include "ViewKit/TestHost.h"

namespace shelltest {

class HeadlessWindow final : public seams::ShellWindow {
  public:
    HeadlessWindow(runtime::TestRuntime& rt, seams::WindowRequest r)
        : request_(std::move(r)), host_(rt, request_.content, request_.size) {}
    viewkit::Presenter& presenter() override { return host_; }
    void show(bool activate) override {
        visible_ = true;
        key_ = key_ || activate;
        ++shows_;
    }
    void hide() override { visible_ = key_ = false; }
    bool isVisible() const override { return visible_; }
    bool isKey() const override { return key_; }
    viewkit::Rect frame() const override { return frame_; }
    // A window that stays put (stuck) takes no frame but says it did, as an animating one.
    bool setFrame(const viewkit::Rect& f) override {
        if (!stuck_) frame_ = f;
        return true;
    }
    bool stuck_ = false;
    std::string screenName() const override { return "Built-in Retina Display"; }
    std::optional<viewkit::Size> fittingSize() override { return fitting_; }
    std::optional<viewkit::Size> fitting_; // what the content asks for; none: cannot tell
    void setColorScheme(viewkit::ColorScheme s) override { host_.setColorScheme(s); }
    bool renderToPNG(const std::string&, std::string* error) override {
        if (error) *error = "headless";
        return false;
    }
    // Through the window's key rules as the test host's keys go, without settling: the key comes
    // from work the runtime is running. The window takes keys once it was drawn (render()).
    bool typeKey(const viewkit::KeyEvent& event) override {
        if (event.type == platform::events::SystemEventType::keyDown)
            return host_.host().handleKey(event) != viewkit::KeyOutcome::none;
        return !platform::events::localEventMonitors().dispatch(event);
    }
    // The user closes the window.
    void userClose() {
        hide();
        if (request_.onUserClose) request_.onUserClose();
    }

    viewkit::TestHost& host() { return host_; }
    const seams::WindowRequest& request() const { return request_; }
    int shows() const { return shows_; }
    viewkit::Rect frame_{{1000, 30}, {380, 520}};
    // Expires when the window goes: a test sees whether it is still alive.
    std::weak_ptr<const int> life() const { return life_; }

  private:
    std::shared_ptr<const int> life_ = std::make_shared<const int>(0);
    seams::WindowRequest request_;
    viewkit::TestHost host_;
    bool visible_ = false, key_ = false;
    int shows_ = 0;
};

class HeadlessWindows final : public seams::WindowSystem {
  public:
    explicit HeadlessWindows(runtime::TestRuntime& rt) : rt_(rt) {}
    std::unique_ptr<seams::ShellWindow> makeWindow(seams::WindowRequest r) override {
        auto w = std::make_unique<HeadlessWindow>(rt_, std::move(r));
        made.push_back(w.get());
        return w;
    }
    void placeDrawer(seams::ShellWindow&) override { ++placed; }
    void setColorScheme(viewkit::ColorScheme) override {}
    // One screen, 1440 by 900 with a 25-point menu bar, unless a test says otherwise.
    std::optional<viewkit::Rect> visibleFrame(viewkit::Point) const override { return visible; }
    std::optional<viewkit::Rect> visible = viewkit::Rect{{0, 25}, {1440, 875}};
    // The alert is answered at once; what it said is kept.
    void runModalAlert(viewkit::AlertRequest request) override { modalAlerts.push_back(std::move(request)); }

    runtime::Subscription observeActivation(std::function<void()> fn) override {
        return activated.connect(std::move(fn));
    }
    // The person brings the app to the front.
    void activateApp() { activated.emit(); }

    runtime::Signal<> activated;
    std::vector<HeadlessWindow*> made;
    std::vector<viewkit::AlertRequest> modalAlerts;
    int placed = 0;

  private:
    runtime::TestRuntime& rt_;
};

} // namespace shelltest
