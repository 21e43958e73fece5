#include "Quendal/Controls/ShortcutRecorder.h"

#include "Platform/Events/LocalEventMonitor.h"
#include "Platform/Events/SystemEvent.h"
#include "Quendal/Controls/RecordingSession.h"
#include "Support/Required.h"
#include "ViewKit/Desktop.h"

namespace controls {

using shortcuts::Shortcut;
namespace flags = platform::events::EventFlags;

namespace ShortcutKeys {

std::uint32_t carbonMask(std::uint64_t eventFlags) {
    std::uint32_t mask = 0;
    if (eventFlags & flags::command) mask |= Shortcut::cmd;
    if (eventFlags & flags::alternate) mask |= Shortcut::opt;
    if (eventFlags & flags::control) mask |= Shortcut::ctrl;
    if (eventFlags & flags::shift) mask |= Shortcut::shift;
    return mask;
}

Outcome decide(std::uint32_t keyCode, std::uint64_t eventFlags, bool requireModifier) {
    const std::uint32_t mask = carbonMask(eventFlags);
    if (keyCode == escape) return {Kind::stop, std::nullopt};
    if ((keyCode == deleteKey || keyCode == forwardDelete) && mask == 0) return {Kind::clear, std::nullopt};
    if (requireModifier && mask == 0) return {Kind::beep, std::nullopt};
    return {Kind::record, Shortcut(keyCode, mask)};
}

} // namespace ShortcutKeys

namespace {

// The shortcut recorder that is recording, as a copy of the view (copies share the host's
// state), with its recording session.
struct Active {
    std::optional<ShortcutRecorder> recorder;
    RecordingSession::Id session = 0;
};
Active& active() {
    static Active a;
    return a;
}

std::function<void()>& beepHook() {
    static std::function<void()> hook;
    return hook;
}

void beep(viewkit::Desktop& desktop) {
    if (beepHook()) {
        beepHook()();
        return;
    }
    desktop.beep();
}

} // namespace

ShortcutRecorder::ShortcutRecorder(std::optional<Shortcut> shortcut, bool requireModifier, OnChange onChange,
                                   std::shared_ptr<const platform::keyboard::InputSources> keyboard)
    : shortcut_(shortcut), requireModifier_(requireModifier), onChange_(std::move(onChange)),
      keyboard_(support::requireService(std::move(keyboard), "ShortcutRecorder", "input-source service")) {}

viewkit::Element ShortcutRecorder::body() const {
    using namespace viewkit;
    const std::string shown = *recording ? "Press keys…" : (shortcut_ ? shortcut_->display(*keyboard_) : "None");
    const ShortcutRecorder self = *this;
    viewkit::Binding<bool> focus([self] { return *self.hasFocus; },
                                 [self](bool on) {
                                     self.hasFocus.set(on);
                                     if (!on) self.focusLost();
                                 });
    return Button(shown, [self] { *self.recording ? self.stop() : self.start(); })
        .accessibilityHint(*recording ? "Press the new shortcut, Escape to cancel, Delete to clear"
                                      : "Click to record a shortcut")
        .focused(std::move(focus))
        .onDisappear([self] {
            if (active().recorder && active().session == *self.session) self.stop();
        });
}

namespace {

// Keys go to the recorder that is recording before any control sees them: an application-local
// monitor, there while a recorder records, passes every other key on.
struct KeyRoute {
    platform::events::LocalEventMonitors* monitors = nullptr;
    std::optional<platform::events::LocalMonitorToken> token;
};
KeyRoute& keyRoute() {
    static KeyRoute route;
    return route;
}

void routeKeysToRecorders() {
    namespace ev = platform::events;
    auto& route = keyRoute();
    if (route.token) return;
    route.monitors = &ev::localEventMonitors();
    route.token = route.monitors->addLocalMonitor(
        ev::eventMaskBit(ev::SystemEventType::keyDown), [](const ev::AppEvent& e) -> std::optional<ev::AppEvent> {
            if (ShortcutRecorder::isAnyRecording() && ShortcutRecorder::deliverKeyDown(e.keyCode, e.modifierFlags))
                return std::nullopt;
            return e;
        });
}

void stopRoutingKeys() {
    auto& route = keyRoute();
    if (!route.token) return;
    if (route.monitors == &platform::events::localEventMonitors()) route.monitors->removeMonitor(*route.token);
    route.token.reset();
    route.monitors = nullptr;
}

} // namespace

void ShortcutRecorder::start() const {
    // One recording at a time: beginning this one ends another recorder's, and switching to
    // another window ends it, as the focus moving inside this one does.
    const ShortcutRecorder self = *this;
    const RecordingSession::Id id = RecordingSession::begin(**desktop, [self] { self.focusLost(); });
    routeKeysToRecorders();
    session.set(id);
    recording.set(true);
    hasFocus.set(true);
    auto& a = active();
    a.recorder.emplace(*this);
    a.session = id;
}

void ShortcutRecorder::stop() const {
    recording.set(false);
    RecordingSession::end(*session);
    // Last: this may be the stored copy itself.
    auto& a = active();
    if (a.recorder && a.session == *session) {
        a.session = 0;
        a.recorder.reset();
        stopRoutingKeys();
    }
}

bool ShortcutRecorder::keyDown(std::uint32_t keyCode, std::uint64_t eventFlags) const {
    if (!*recording) return false;
    const auto outcome = ShortcutKeys::decide(keyCode, eventFlags, requireModifier_);
    switch (outcome.kind) {
    case ShortcutKeys::Kind::beep: beep(**desktop); return true;
    case ShortcutKeys::Kind::stop: stop(); return true;
    case ShortcutKeys::Kind::clear:
        stop();
        if (onChange_) onChange_(std::nullopt);
        return true;
    case ShortcutKeys::Kind::record:
        stop();
        if (onChange_) onChange_(outcome.shortcut);
        return true;
    }
    return true;
}

void ShortcutRecorder::focusLost() const {
    if (*recording) stop();
}

bool ShortcutRecorder::deliverKeyDown(std::uint32_t keyCode, std::uint64_t eventFlags) {
    auto& a = active();
    if (!a.recorder) return false;
    const ShortcutRecorder recorder = *a.recorder; // keyDown may end the session
    return recorder.keyDown(keyCode, eventFlags);
}

void ShortcutRecorder::deliverFocusLost() {
    auto& a = active();
    if (!a.recorder) return;
    const ShortcutRecorder recorder = *a.recorder;
    recorder.focusLost();
}

bool ShortcutRecorder::isAnyRecording() { return active().recorder.has_value(); }

void ShortcutRecorder::setBeep(std::function<void()> beep) { beepHook() = std::move(beep); }

} // namespace controls
