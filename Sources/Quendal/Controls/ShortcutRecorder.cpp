/*
 * Records a keyboard shortcut from the next key pressed and reports it through a callback.
 * Starting a recording opens a session, which ends any other one, and then registers a copy of the
 * recorder with the shared recording state, which installs a key monitor. Each key-down passes
 * from that monitor to the stored copy, where a pure decision function picks the outcome. Ending
 * runs the other way: the recorder clears its own flag, closes the session, and last has its
 * stored copy and the monitor removed. Session ids tie these steps together, so a late end from an
 * old recording leaves a newer one alone.
 */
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

// Translates flag by flag, since the two sets of bits are different: Command and Shift with caps
// lock on give cmd | shift.
std::uint32_t carbonMask(std::uint64_t eventFlags) {
    std::uint32_t mask = 0;
    if (eventFlags & flags::command) mask |= Shortcut::cmd;
    if (eventFlags & flags::alternate) mask |= Shortcut::opt;
    if (eventFlags & flags::control) mask |= Shortcut::ctrl;
    if (eventFlags & flags::shift) mask |= Shortcut::shift;
    return mask;
}

// The order of the tests matters. Escape comes first and stops whatever modifiers are held, so it
// cannot be recorded.
Outcome decide(std::uint32_t keyCode, std::uint64_t eventFlags, bool requireModifier) {
    const std::uint32_t mask = carbonMask(eventFlags);
    if (keyCode == escape) return {Kind::stop, std::nullopt};
    // Tested before the modifier requirement, so a bare Delete clears even where a modifier is
    // required. Command-Delete has a non-zero mask and goes on to be recorded.
    if ((keyCode == deleteKey || keyCode == forwardDelete) && mask == 0) return {Kind::clear, std::nullopt};
    if (requireModifier && mask == 0) return {Kind::beep, std::nullopt};
    return {Kind::record, Shortcut(keyCode, mask)};
}

} // namespace ShortcutKeys

namespace {

// The application's beep, unless the recordings were handed another one.
void playBeep(const std::function<void()>& hook, viewkit::Desktop& desktop) {
    if (hook) {
        hook();
        return;
    }
    desktop.beep();
}

} // namespace

struct ShortcutRecording::State {
    RecordingSession recordingSession; // the run's one recording of keys
    // The shortcut recorder that is recording, as a copy of the view (copies share the host's
    // state), with its recording session.
    std::optional<ShortcutRecorder> recorder;
    // Zero while no recorder is stored.
    RecordingSession::Id session = 0;
    std::function<void()> beep;
    // Keys go to the recorder that is recording before any control sees them: an
    // application-local monitor, there while a recorder records, passes every other key on.
    platform::events::LocalEventMonitors* monitors = nullptr;
    // Set while the monitor is installed; began() and stopRoutingKeys() use it to tell.
    std::optional<platform::events::LocalMonitorToken> token;
};

ShortcutRecording::ShortcutRecording() : state_(std::make_unique<State>()) {}

ShortcutRecording::~ShortcutRecording() {
    // The monitor's handler captures `this`, so it has to be removed before the object goes.
    state_->recorder.reset();
    stopRoutingKeys();
}

void ShortcutRecording::began(const ShortcutRecorder& recorder, RecordingSession::Id session) {
    namespace ev = platform::events;
    auto& s = *state_;
    if (!s.token) {
        s.monitors = &ev::localEventMonitors();
        s.token = s.monitors->addLocalMonitor(ev::eventMaskBit(ev::SystemEventType::keyDown),
                                              [this](const ev::AppEvent& e) -> std::optional<ev::AppEvent> {
                                                  // An empty result swallows the event. A recording
                                                  // recorder uses every key, even one that only earns
                                                  // a beep, so none of them reaches a control.
                                                  if (isAnyRecording() && deliverKeyDown(e.keyCode, e.modifierFlags))
                                                      return std::nullopt;
                                                  return e;
                                              });
    }
    s.recorder.emplace(recorder);
    s.session = session;
}

void ShortcutRecording::ended(RecordingSession::Id session) {
    auto& s = *state_;
    // Ignores a session that is no longer the stored one: if recording 2 has begun, a late end of
    // 1 must not cut off its keys.
    if (!s.recorder || s.session != session) return;
    s.session = 0;
    s.recorder.reset();
    stopRoutingKeys();
}

void ShortcutRecording::stopRoutingKeys() {
    auto& s = *state_;
    if (!s.token) return;
    // A token means something only to the monitors that issued it, so it is handed back only if
    // those are still the current ones; otherwise it is just forgotten.
    if (s.monitors == &platform::events::localEventMonitors()) s.monitors->removeMonitor(*s.token);
    s.token.reset();
    s.monitors = nullptr;
}

bool ShortcutRecording::records(RecordingSession::Id session) const {
    return state_->recorder && state_->session == session;
}

void ShortcutRecording::beep(viewkit::Desktop& desktop) const { playBeep(state_->beep, desktop); }

bool ShortcutRecording::deliverKeyDown(std::uint32_t keyCode, std::uint64_t eventFlags) {
    if (!state_->recorder) return false;
    // Works on a copy, because stop() leads to ended(), which destroys the stored recorder while
    // its keyDown() would still be running.
    const ShortcutRecorder recorder = *state_->recorder; // keyDown may end the session
    return recorder.keyDown(keyCode, eventFlags);
}

void ShortcutRecording::deliverFocusLost() {
    if (!state_->recorder) return;
    const ShortcutRecorder recorder = *state_->recorder;
    recorder.focusLost();
}

bool ShortcutRecording::isAnyRecording() const { return state_->recorder.has_value(); }

void ShortcutRecording::setBeep(std::function<void()> beep) { state_->beep = std::move(beep); }

RecordingSession& ShortcutRecording::session() { return state_->recordingSession; }

ShortcutRecorder::ShortcutRecorder(std::optional<Shortcut> shortcut, bool requireModifier, OnChange onChange,
                                   std::shared_ptr<const platform::keyboard::InputSources> keyboard)
    : shortcut_(shortcut), requireModifier_(requireModifier), onChange_(std::move(onChange)),
      keyboard_(support::requireService(std::move(keyboard), "ShortcutRecorder", "input-source service")) {}

viewkit::Element ShortcutRecorder::body() const {
    using namespace viewkit;
    const std::string shown = *recording ? "Press keys…" : (shortcut_ ? shortcut_->display(*keyboard_) : "None");
    const ShortcutRecorder self = *this;
    // Focus changes from the view layer come through this binding, so losing focus ends the
    // recording as well as updating the state.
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
            ShortcutRecording* shared = *self.recordings;
            // With shared state the session id decides, so a disappearing field stops only the
            // recording it began itself. Without it, the field's own flag is all there is to go
            // by.
            if (shared ? shared->records(*self.session) : *self.recording) self.stop();
        });
}

void ShortcutRecorder::start() const {
    // One recording at a time: beginning this one ends another recorder's, and switching to
    // another window ends it, as the focus moving inside this one does.
    const ShortcutRecorder self = *this;
    RecordingSession* sessions = recordingSessionOf(*recordings);
    // Must come before the new state is set. If recorder A holds session 1, begin() runs A's
    // focusLost(), which clears the stored copy and the monitor; only then does this recorder get
    // session 2 and register itself below.
    const RecordingSession::Id id = sessions ? sessions->begin(**desktop, [self] { self.focusLost(); }) : 0;
    session.set(id);
    recording.set(true);
    hasFocus.set(true);
    if (ShortcutRecording* shared = *recordings) shared->began(*this, id);
}

void ShortcutRecorder::stop() const {
    // Cleared first, so a focusLost() arriving during the steps below finds nothing to stop.
    recording.set(false);
    const RecordingSession::Id id = *session;
    if (RecordingSession* sessions = recordingSessionOf(*recordings)) sessions->end(id);
    // Last: this may be the stored copy itself.
    if (ShortcutRecording* shared = *recordings) shared->ended(id);
}

// Returns whether the key was used. The recording is stopped before onChange_ runs, so the
// callback finds it already over and may start another one.
bool ShortcutRecorder::keyDown(std::uint32_t keyCode, std::uint64_t eventFlags) const {
    if (!*recording) return false;
    const auto outcome = ShortcutKeys::decide(keyCode, eventFlags, requireModifier_);
    switch (outcome.kind) {
    case ShortcutKeys::Kind::beep:
        // A beep leaves the recording running, waiting for the next key.
        if (ShortcutRecording* shared = *recordings) shared->beep(**desktop);
        else playBeep(nullptr, **desktop);
        return true;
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
    // Several notices can arrive for one ending, such as the session's and the focus binding's;
    // those after the first do nothing.
    if (*recording) stop();
}

} // namespace controls
