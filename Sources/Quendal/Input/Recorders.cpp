/*
 * Turns key, modifier and mouse events into a rule's trigger and required modifiers, and draws the
 * control that does so. While recording, a local monitor hands each event to decide, whose only
 * memory is the pending modifier passed in; the monitor then swallows the event, lets it through,
 * or writes the result through the two bindings and stops. Logitech controls skip that path: they
 * come from the input controller's learning or from the menu and are written directly, without
 * modifiers. Each start needs a stop, which gives back both the monitor and the recording session.
 */
#include "Quendal/Input/Recorders.h"
#include "Support/Unicode.h"

#include "LogitechCore/Reprog.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace input {

using namespace viewkit;
using inputcore::Mods;
using inputcore::Trigger;
namespace ev = platform::events;

namespace TriggerKeys {

Outcome decide(const ev::AppEvent& e, std::optional<std::uint16_t>& pending) {
    using K = Outcome::Kind;
    switch (e.type) {
    case ev::SystemEventType::otherMouseDown:
        pending.reset();
        return {K::record, Trigger::mouse(e.buttonNumber), Mods::fromCG(e.modifierFlags) & Mods::main, std::nullopt};
    case ev::SystemEventType::keyDown: {
        pending.reset();
        // Only a bare Escape cancels. With a flag of this mask set it falls through and is
        // recorded like another key, so Escape with ⌘ held can be a trigger.
        if (e.keyCode == escape && (e.modifierFlags & 0x1E0000) == 0) return {K::cancel, {}, {}, std::nullopt};
        std::optional<std::int64_t> type;
        if (e.systemEvent) type = e.systemEvent->integerField(ev::EventField::keyboardType);
        return {K::record, Trigger::key(e.keyCode), Mods::fromCG(e.modifierFlags) & Mods::main, type};
    }
    case ev::SystemEventType::flagsChanged: {
        const auto m = inputcore::ModifierKey::mods(e.keyCode);
        if (!m) return {K::keep, {}, {}, std::nullopt};
        // The same event type reports press and release, so the flags after the change tell them
        // apart. Example: ⇧ down stores its code, ⌘ down replaces that with 0xFFFF, ⌘ up matches
        // nothing, ⇧ up leaves no main modifier and clears the value, so the next lone modifier
        // can be recorded.
        if (Mods::fromCG(e.modifierFlags).contains(*m)) {
            // Down: it may be the trigger or the modifier of the next key; a second modifier
            // going down means neither is meant alone.
            if (pending) pending = std::uint16_t(0xFFFF);
            else pending = e.keyCode;
            return {K::keep, {}, {}, std::nullopt};
        }
        // Up: recorded when it is the modifier that went down alone since recording began.
        if (pending && *pending == e.keyCode) {
            pending.reset();
            return {K::record, Trigger::key(e.keyCode), Mods{}, std::nullopt};
        }
        // Once every modifier is up after a combination of them, a lone one counts again.
        if ((Mods::fromCG(e.modifierFlags) & Mods::main).isEmpty()) pending.reset();
        return {K::keep, {}, {}, std::nullopt};
    }
    default: return {};
    }
}

} // namespace TriggerKeys

// Controls are matched by cid alone, so if two devices list the same one, the first gives the
// name. A control on no listed device falls back to the trigger's own label.
std::string triggerLabel(const Trigger& trigger, const std::vector<logitechcore::LogiDevice>& devices) {
    if (trigger.kind == Trigger::Kind::logi) {
        for (const auto& d : devices)
            for (const auto& c : d.controls)
                if (c.cid == trigger.code)
                    return support::shown::name(d.name) + ": " + logitechcore::Reprog::name(c.cid);
    }
    return trigger.label();
}

TriggerRecorder::TriggerRecorder(Binding<Trigger> trigger, Binding<Mods> mods,
                                 std::function<void(std::int64_t)> onKeyboard)
    : trigger_(std::move(trigger)), mods_(std::move(mods)), onKeyboard_(std::move(onKeyboard)) {}

std::string TriggerRecorder::label() const { return triggerLabel(trigger_.get(), input->logiDevices.get()); }

void TriggerRecorder::start() const {
    const TriggerRecorder self = *this; // copies share the host's state
    // One recording at a time, the shortcut recorders' included; switching to another window
    // ends it, so a key typed there never becomes the trigger.
    if (auto* sessions = controls::recordingSessionOf(*recordings))
        session.set(sessions->begin(**desktop, [self] { self.stop(); }));
    recording.set(true);
    // Shared, because the lambda's captures are const while this value must change from event to
    // event. It is made anew for each recording, so no modifier is carried over from an earlier
    // one.
    auto pending = std::make_shared<std::optional<std::uint16_t>>();
    auto token = ev::localEventMonitors().addLocalMonitor(
        TriggerKeys::monitorMask, [self, pending](const ev::AppEvent& e) -> std::optional<ev::AppEvent> {
            const auto out = TriggerKeys::decide(e, *pending);
            switch (out.kind) {
            case TriggerKeys::Outcome::Kind::pass: return e;
            case TriggerKeys::Outcome::Kind::keep: return std::nullopt;
            case TriggerKeys::Outcome::Kind::cancel: self.stop(); return std::nullopt;
            case TriggerKeys::Outcome::Kind::record:
                self.trigger_.set(out.trigger);
                self.mods_.set(out.mods);
                if (out.keyboardType && self.onKeyboard_) self.onKeyboard_(*out.keyboardType);
                self.stop();
                return std::nullopt;
            }
            return e;
        });
    // stop needs this token to remove the monitor. Starting again before a stop would overwrite it
    // and leave the first monitor installed; the button therefore calls stop while recording.
    monitor.set(token);
}

// Can run more than once for one recording, for example after a recorded key and again when the
// view disappears. The token is cleared before the removal, so a repeated call finds none and
// removes nothing.
void TriggerRecorder::stop() const {
    recording.set(false);
    if (auto* sessions = controls::recordingSessionOf(*recordings)) sessions->end(*session);
    if (const auto token = *monitor) {
        monitor.set(std::nullopt);
        ev::localEventMonitors().removeMonitor(*token);
    }
}

Element TriggerRecorder::body() const {
    InputController* c = &input.get();
    const TriggerRecorder self = *this;
    const std::string shown = *recording ? std::string(recordingText) : mods_.get().symbols() + label();
    // Clears the modifiers too; otherwise those recorded with an earlier key would stay required
    // for the Logitech control.
    auto setLogi = [self](int cid) {
        self.trigger_.set(Trigger::logi(cid));
        self.mods_.set(Mods{});
    };
    std::vector<Element> items;
    const auto& devices = c->logiDevices.get();
    if (devices.empty()) items.push_back(Button("No Logitech device found", [] {}).disabled(true));
    for (const auto& d : devices) {
        std::vector<Element> controls;
        for (const auto& ctl : d.controls)
            if (ctl.flags & 0x20)
                controls.push_back(
                    Button(logitechcore::Reprog::name(ctl.cid), [setLogi, cid = ctl.cid] { setLogi(cid); }));
        items.push_back(Menu(support::shown::name(d.name), Children(std::move(controls))));
    }
    const bool learning = c->learningLogitech.get();
    return HStack(center,
                  {
                      Button(Text(shown).frame(FrameSpec{.minWidth = 170}),
                             [self] { *self.recording ? self.stop() : self.start(); })
                          .accessibilityLabel("Trigger"),
                      Button(learning ? "Press the mouse button… (cancel)" : "Learn Logitech button",
                             [c, learning, setLogi] {
                                 if (learning) c->cancelLearn();
                                 else c->learnLogitech(setLogi);
                             })
                          .controlSize(ControlSize::regular),
                      Menu("Pick", Children(std::move(items))).controlSize(ControlSize::regular).fixedSize(),
                  })
        .onDisappear([self] { self.stop(); });
}

} // namespace input
