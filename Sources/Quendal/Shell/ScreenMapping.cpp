// The simulated Mac's screens on the real ones, and the real windows that stand in the simulated
// window server's list.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Display/QtDisplayWindows.h"
#include "Quendal/Seams/AppInfo.h"
#include "Runtime/Runtime.h"

namespace shell {

namespace {

// A real window in the run's simulated window server's list, as a window of `pid` on `layer`:
// reads give its frame carried onto the simulated screens, writes move the real window exactly
// there (on the main queue, where the window lives); it is on screen while the real one is visible.
std::uint64_t listWindow(Run& run, platform::accessibility::SimulatedWindowServer& server, seams::ShellWindow& window,
                         int pid, std::string title, std::int64_t layer, bool front) {
    namespace ax = platform::accessibility;
    server.addApplication(pid);
    auto onMain = [](const std::function<void()>& work) {
        if (runtime::mainQueue().isCurrent()) work();
        else runtime::runOnMainAndWait(work);
    };
    // The simulated screen the window was carried through last, and the frame a write through
    // it left; touched on the main queue only. A frame read as a write left it goes back through
    // the same screen, so that a move read and put back lands where it was even for a window
    // standing across two places; a frame placed otherwise goes through the screen it stands on.
    struct Carried {
        std::optional<std::size_t> through;
        std::optional<viewkit::Rect> wrote;
    };
    auto carried = std::make_shared<Carried>();
    ax::SimulatedWindowServer::LiveFrame live;
    live.read = [&run, &window, onMain, carried]() -> std::optional<ax::Rect> {
        viewkit::Rect f;
        onMain([&] {
            const auto map = run.screenMapping();
            f = window.frame();
            const bool asWritten = carried->wrote && *carried->wrote == f;
            carried->through = map.screenForReal(f, asWritten ? carried->through : std::nullopt);
            if (carried->through) f = map.toSimulated(f, *carried->through);
        });
        return ax::Rect{f.origin.x, f.origin.y, f.size.width, f.size.height};
    };
    live.write = [&run, &window, onMain, carried](const ax::Rect& r) {
        bool ok = false;
        onMain([&] {
            const auto map = run.screenMapping();
            viewkit::Rect f{{r.x, r.y}, {r.width, r.height}};
            carried->through = map.screenForSimulated(f, carried->through);
            if (carried->through) f = map.toReal(f, *carried->through);
            ok = window.setFrameAsAsked(f);
            carried->wrote = window.frame();
        });
        return ok;
    };
    ax::SimulatedWindowServer::LiveOptions options;
    options.visible = [&window, onMain] {
        bool shown = false;
        onMain([&] { shown = window.isVisible(); });
        return shown;
    };
    options.layer = layer;
    options.front = front;
    return server.openLiveWindow(pid, std::move(title), std::move(live), std::move(options));
}

// A real window standing in the window server's list for as long as it lives; each time it is
// shown it comes to the front of the list.
class ListedWindow final : public seams::ShellWindow {
  public:
    ListedWindow(Run& run, std::unique_ptr<seams::ShellWindow> inner,
                 std::shared_ptr<platform::accessibility::SimulatedWindowServer> server, int pid,
                 const std::string& title, std::int64_t layer)
        : inner_(std::move(inner)), server_(std::move(server)), pid_(pid) {
        id_ = listWindow(run, *server_, *inner_, pid, title, layer, true);
    }
    ~ListedWindow() override {
        if (id_) server_->closeWindow(pid_, id_);
    }
    seams::ShellWindow& inner() { return *inner_; }
    viewkit::Presenter& presenter() override { return inner_->presenter(); }
    void show(bool activate) override {
        inner_->show(activate);
        if (id_) server_->orderFront(pid_, id_);
    }
    void hide() override { inner_->hide(); }
    bool isVisible() const override { return inner_->isVisible(); }
    bool isKey() const override { return inner_->isKey(); }
    viewkit::Rect frame() const override { return inner_->frame(); }
    bool setFrame(const viewkit::Rect& frame) override { return inner_->setFrame(frame); }
    bool setFrameAsAsked(const viewkit::Rect& frame) override { return inner_->setFrameAsAsked(frame); }
    std::optional<viewkit::Size> fittingSize() override { return inner_->fittingSize(); }
    std::string screenName() const override { return inner_->screenName(); }
    void setColorScheme(viewkit::ColorScheme scheme) override { inner_->setColorScheme(scheme); }
    bool renderToPNG(const std::string& path, std::string* error) override { return inner_->renderToPNG(path, error); }
    void centreUnderPointer(double raise) override { inner_->centreUnderPointer(raise); }
    std::vector<std::string> problems() const override { return inner_->problems(); }
    bool typeKey(const viewkit::KeyEvent& event) override { return inner_->typeKey(event); }

  private:
    std::unique_ptr<seams::ShellWindow> inner_;
    std::shared_ptr<platform::accessibility::SimulatedWindowServer> server_;
    int pid_;
    std::uint64_t id_ = 0;
};

} // namespace

namespace wiring {

// The main window as this app's focused window in the run's simulated window server.
std::uint64_t registerOwnWindow(Run& run, seams::ShellWindow& window) {
    const DemoMac& mac = run.demoMac();
    return listWindow(run, *mac.windowServer, window, mac.workspace->ownPID(), seams::AppInfo::name, 0, true);
}

} // namespace wiring

seams::ScreenMapping Run::screenMapping() {
    seams::ScreenMapping map;
    auto* s = state_.get();
    if (!s || !s->setup.windows) return map;
    const auto real = s->setup.windows->screens();
    // No simulated screen before the run's Mac is made.
    const auto simulated =
        s->world ? s->world->windowServer->screenSpecs() : std::vector<platform::accessibility::ScreenSpec>{};
    std::vector<viewkit::Rect> frames, visible;
    for (const auto& r : real) {
        frames.push_back(r.frame);
        visible.push_back(r.available);
    }
    const auto places = displayapp::layOutScreens(simulated.size(), frames, visible);
    auto rect = [](const platform::accessibility::Rect& r) { return viewkit::Rect{{r.x, r.y}, {r.width, r.height}}; };
    for (std::size_t i = 0; i < places.size() && i < simulated.size(); ++i)
        map.screens.push_back({rect(simulated[i].frame), rect(simulated[i].visibleFrame), places[i].frame});
    return map;
}

std::unique_ptr<seams::ShellWindow> Run::makeListedWindow(seams::WindowRequest request, int pid, std::int64_t layer) {
    auto* s = state_.get();
    if (!s || !s->setup.windows) return nullptr;
    const std::string title = request.title;
    // Another app's window: while it has the keys, this app is not the active one.
    if (pid != demoMac().workspace->ownPID()) request.ofAnotherApp = true;
    auto inner = s->setup.windows->makeWindow(std::move(request));
    if (!inner) return nullptr;
    return std::make_unique<ListedWindow>(*this, std::move(inner), demoMac().windowServer, pid, title, layer);
}

} // namespace shell
