#include "Quendal/Onboarding/GrantGuide.h"

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Onboarding/PermissionAssistantCard.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/ViewKit.h"
#include "WindowCore/PanelPlacement.h"

#include <algorithm>

namespace onboarding {

namespace {

// PanelPlacement works with the origin at the bottom left; a reflection about any horizontal
// line turns window coordinates into that form and back.
constexpr double guideFlipLine = 100000;

windowcore::PanelPlacement::Rect guideFlipped(const viewkit::Rect& r) {
    return {r.minX(), guideFlipLine - r.maxY(), r.width(), r.height()};
}

viewkit::Rect guideUnflipped(const windowcore::PanelPlacement::Rect& r) {
    return {{r.x, guideFlipLine - (r.y + r.height)}, {r.width, r.height}};
}

bool guideOverlaps(const viewkit::Rect& a, const viewkit::Rect& b) {
    return std::min(a.maxX(), b.maxX()) > std::max(a.minX(), b.minX()) &&
           std::min(a.maxY(), b.maxY()) > std::max(a.minY(), b.minY());
}

} // namespace

std::optional<viewkit::Rect> GrantGuide::frontWindowOf(const MacServices& mac, const std::string& bundleIdentifier) {
    const auto apps = mac.workspace->runningApplications();
    const auto app = std::find_if(apps.begin(), apps.end(), [&](const platform::workspace::RunningApp& a) {
        return !a.terminated && a.bundleIdentifier == bundleIdentifier;
    });
    if (app == apps.end()) return std::nullopt;
    namespace ax = platform::accessibility;
    for (const ax::WindowInfo& w : mac.windowServer->windowList({true, true})) {
        if (w.ownerPID != app->pid || w.layer != 0) continue;
        if (w.bounds.isEmpty()) return std::nullopt;
        return viewkit::Rect{{w.bounds.x, w.bounds.y}, {w.bounds.width, w.bounds.height}};
    }
    return std::nullopt;
}

std::shared_ptr<GrantGuide> GrantGuide::make(std::weak_ptr<SetupController> setup, Services services) {
    return std::shared_ptr<GrantGuide>(new GrantGuide(std::move(setup), std::move(services)));
}

GrantGuide::GrantGuide(std::weak_ptr<SetupController> setup, Services services)
    : setup_(std::move(setup)), services_(std::move(services)) {}

GrantGuide::~GrantGuide() {
    watch_.cancel();
    placement_.cancel();
}

SetupController::Guide GrantGuide::seam() {
    std::weak_ptr<GrantGuide> weak = weak_from_this();
    SetupController::Guide g;
    g.show = [weak] {
        if (auto self = weak.lock()) self->show();
    };
    g.stop = [weak] {
        if (auto self = weak.lock()) self->stop();
    };
    g.placeBesideSettingsOnce = [weak] {
        if (auto self = weak.lock()) self->placeBesideSettingsOnce();
    };
    return g;
}

void GrantGuide::show() {
    auto setup = setup_.lock();
    if (!setup) return;
    const auto& flow = setup->progress().permissionFlow;
    if (!flow || flow->suspended) return;
    if (window_) {
        window_->show(true);
        return;
    }
    if (!services_.makeWindow) return;
    const std::optional<viewkit::Rect> anchor = services_.beginGuide ? services_.beginGuide() : std::nullopt;

    std::weak_ptr<GrantGuide> weak = weak_from_this();
    std::weak_ptr<SetupController> weakSetup = setup_;
    seams::WindowRequest r;
    r.kind = seams::WindowRequest::Kind::secondary;
    r.title = title;
    r.size = initialSize;
    r.content = viewkit::make<GrantGuideView>(
        *setup,
        [weak] {
            if (auto self = weak.lock()) self->resizeSoon();
        },
        [weak, weakSetup] {
            auto self = weak.lock();
            auto s = weakSetup.lock();
            if (!self || !s || !s->progress().permissionFlow) return;
            if (self->services_.openURL)
                self->services_.openURL(quendalkit::settingsURL(s->progress().permissionFlow->permission));
            self->placeBesideSettingsOnce();
        },
        [weak] {
            if (auto self = weak.lock(); self && self->services_.revealApp) self->services_.revealApp();
        });
    r.onUserClose = [weak] {
        if (auto self = weak.lock()) self->userClose();
    };
    window_ = services_.makeWindow(std::move(r));
    if (!window_) return;
    resize();

    const viewkit::Rect frame = window_->frame();
    viewkit::Rect placed = frame;
    if (anchor) {
        placed.origin = {anchor->minX() + anchor->width() / 2 - frame.width() / 2,
                         anchor->minY() + anchor->height() / 2 - frame.height() / 2};
    } else if (services_.visibleFrame) {
        if (auto screen = services_.visibleFrame({frame.minX(), frame.minY()})) {
            placed.origin = {screen->minX() + (screen->width() - frame.width()) / 2,
                             screen->minY() + (screen->height() - frame.height()) / 2};
        }
    }
    window_->setFrame(placed);

    changes_ = setup->objectChanged.connect([weak] {
        if (auto self = weak.lock()) self->resizeSoon();
    });
    window_->show(true);
    schedulePoll();
}

void GrantGuide::schedulePoll() {
    std::weak_ptr<GrantGuide> weak = weak_from_this();
    watch_ = runtime::mainQueue().postAfter(pollInterval, [weak] {
        auto self = weak.lock();
        if (!self || !self->window_) return;
        ++self->polls_;
        if (auto setup = self->setup_.lock()) setup->pollPermissionAssistant();
        // The poll may have ended the flow and stopped the window.
        if (self->window_) self->schedulePoll();
    });
}

void GrantGuide::stop() {
    watch_.cancel();
    watch_ = {};
    placement_.cancel();
    placement_ = {};
    changes_.reset();
    if (window_) {
        window_->hide();
        // A button of the window itself may have ended the flow while its press still runs
        // in the window: the hidden window is kept until the next stop or the guide's end.
        retired_ = std::move(window_);
    }
}

void GrantGuide::userClose() {
    // The window system has hidden the window already; it stays hidden only if the
    // controller puts the flow aside (and so stops this window). A step still at work keeps it.
    if (auto setup = setup_.lock()) setup->suspendPermissionAssistant(false);
    if (window_) window_->show(true);
}

void GrantGuide::resizeSoon() {
    std::weak_ptr<GrantGuide> weak = weak_from_this();
    runtime::mainQueue().post([weak] {
        if (auto self = weak.lock()) self->resize();
    });
}

viewkit::Rect GrantGuide::keepingTop(const viewkit::Rect& frame, viewkit::Size size) {
    // Window coordinates grow downward: the top edge is the smallest y and stays.
    return {frame.origin, size};
}

void GrantGuide::resize() {
    if (!window_) return;
    const std::optional<viewkit::Size> fitting = window_->fittingSize();
    if (!fitting || fitting->width <= 0 || fitting->height <= 0) return;
    const viewkit::Rect frame = window_->frame();
    if (frame.size == *fitting) return;
    window_->setFrame(keepingTop(frame, *fitting));
}

void GrantGuide::placeBesideSettingsOnce() {
    placement_.cancel();
    std::weak_ptr<GrantGuide> weak = weak_from_this();
    placement_ = runtime::mainQueue().postAfter(placementDelay, [weak] {
        if (auto self = weak.lock()) self->place();
    });
}

viewkit::Rect GrantGuide::besideSettings(const viewkit::Rect& settings, viewkit::Size size,
                                         const viewkit::Rect& visible) {
    const auto r = windowcore::PanelPlacement::frame(guideFlipped(settings), {size.width, size.height},
                                                     guideFlipped(visible), gap);
    // The panel placement shortens a panel to the room below the anchor's top edge; the window
    // keeps its height instead (what it shows would be cut off), moved up as far as the screen
    // needs.
    viewkit::Rect beside = guideUnflipped(r);
    beside.size.height = std::max(beside.height(), std::min(size.height, visible.height()));
    beside.origin.y = std::clamp(beside.minY(), visible.minY(), visible.maxY() - beside.height());
    return beside;
}

void GrantGuide::place() {
    placement_ = {};
    if (!window_ || !services_.settingsWindow) return;
    const std::optional<viewkit::Rect> settings = services_.settingsWindow();
    if (!settings) return;
    const viewkit::Point centre{settings->minX() + settings->width() / 2, settings->minY() + settings->height() / 2};
    const seams::ScreenMapping map = services_.screens ? services_.screens() : seams::ScreenMapping{};
    if (map.empty()) {
        if (!services_.visibleFrame) return;
        const std::optional<viewkit::Rect> visible = services_.visibleFrame(centre);
        if (!visible) return;
        const viewkit::Rect beside = besideSettings(*settings, window_->frame().size, *visible);
        window_->setFrame(beside);
        // No room beside it: over System Settings, in front of it. Where the window system found
        // it room apart after all, System Settings stays in front with the keys.
        if (guideOverlaps(window_->frame(), *settings)) window_->show(true);
        return;
    }
    // Placed on the simulated screen holding System Settings, at the window's size there, and
    // carried back onto the real screen showing it.
    const std::size_t screen = *map.simulatedScreenAt(centre);
    const viewkit::Size size = map.toSimulated({{0, 0}, window_->frame().size}, screen).size;
    const viewkit::Rect target =
        map.toReal(besideSettings(*settings, size, map.screens[screen].simulatedVisible), screen);
    const viewkit::Rect settingsShown = map.toReal(*settings, screen);
    if (!guideOverlaps(target, settingsShown)) {
        window_->setFrame(target);
        return;
    }
    // The simulated screen shows too narrow for both side by side (several share one real
    // screen): beside System Settings on the real screen when that holds both, else over it
    // and kept in front of it.
    const std::optional<viewkit::Rect> real =
        services_.visibleFrame ? services_.visibleFrame({settingsShown.minX() + settingsShown.width() / 2,
                                                         settingsShown.minY() + settingsShown.height() / 2})
                               : std::nullopt;
    const viewkit::Rect beside = real ? besideSettings(settingsShown, window_->frame().size, *real) : target;
    window_->setFrame(beside);
    if (guideOverlaps(window_->frame(), settingsShown)) window_->show(true);
}

// ---- the view

GrantGuideView::GrantGuideView(SetupController& s, std::function<void()> resize, std::function<void()> openSettings,
                               std::function<void()> showFinder)
    : setup(this, s), resize_(std::move(resize)), openSettings_(std::move(openSettings)),
      showFinder_(std::move(showFinder)) {}

viewkit::Element GrantGuideView::body() const {
    auto& s = setup.get();
    const auto& flow = s.progress().permissionFlow;
    if (!flow) return {};
    PermissionAssistantCard::Inputs in;
    in.flow = *flow;
    const auto it = s.states().find(flow->permission);
    in.state = it == s.states().end() ? quendalkit::PermissionStatus::unknown : it->second;
    in.note = s.note();
    in.needsRestart = s.needsPermissionRestart();
    in.nextGrant = s.nextAssistantGrant();
    in.audioCheckRunning = s.audioCheckRunning();
    in.canRepair = s.canReset(flow->permission);

    SetupController* c = &s;
    const quendalkit::Permission p = flow->permission;
    PermissionAssistantCard::Actions a;
    a.proceed = [c] { c->continuePermissionAssistant(); };
    a.openSettings = openSettings_;
    a.showFinder = showFinder_;
    a.playChime = [c] { c->runAssistantAudioCheck(); };
    a.finish = [c] { c->finishPermissionAssistant(); };
    a.later = [c] { c->suspendPermissionAssistant(true); };
    a.repair = [c, p] {
        c->prepareParkedTargets(p);
        c->presentPermission(p, true, true, true);
    };
    a.restart = [c] { c->restartForPermission(); };
    a.sizeDidChange = resize_;
    return viewkit::make<PermissionAssistantCard>(std::move(in), std::move(a));
}

} // namespace onboarding
