#pragma once
// The trigger recorder of the rule editor. A click starts recording: an application-local
// monitor then watches key downs, modifier changes and other-mouse-button downs (left and
// right clicks work as usual). Recording is the application's one recording session (shared
// with the shortcut recorders, see Controls/RecordingSession.h): another recorder starting or
// the window no longer being the active one ends it. The next key (with the main modifiers held), modifier key
// pressed and released alone, or mouse button becomes the rule's trigger and required
// modifiers; Escape alone cancels. Fn is never recorded. Beside it: learning a Logitech
// control through the input controller, and a "Pick" menu of the connected devices'
// divertable controls.

#include "InputCore/Mods.h"
#include "InputCore/Trigger.h"
#include "Platform/Events/LocalEventMonitor.h"
#include "Quendal/Controls/ShortcutRecorder.h"
#include "Quendal/Input/InputController.h"
#include "ViewKit/Environment.h"
#include "ViewKit/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace input {

namespace TriggerKeys {

inline constexpr std::uint64_t monitorMask = 0x2001400; // key down, flags changed, other mouse down
inline constexpr std::uint16_t escape = 53;

struct Outcome {
    enum class Kind {
        pass,   // not ours: the event goes on unchanged
        keep,   // swallowed, recording goes on
        cancel, // swallowed, recording ends, nothing changes
        record, // swallowed, recording ends with `trigger` and `mods`
    };
    Kind kind = Kind::pass;
    inputcore::Trigger trigger;
    inputcore::Mods mods;
    std::optional<std::int64_t> keyboardType; // a recorded key press with a window-server event
    bool operator==(const Outcome&) const = default;
};

// What one event does while recording. `pendingModifier` carries, from one event to the
// next, a modifier key that went down alone while recording: it is recorded when it comes up
// with no other key between, so that ⌘ held for ⌘K records K with ⌘, not ⌘ by itself.
Outcome decide(const platform::events::AppEvent& event, std::optional<std::uint16_t>& pendingModifier);

} // namespace TriggerKeys

class TriggerRecorder final : public viewkit::View {
  public:
    TriggerRecorder(viewkit::Binding<inputcore::Trigger> trigger, viewkit::Binding<inputcore::Mods> mods,
                    std::function<void(std::int64_t)> onKeyboard);
    viewkit::Element body() const override;

    viewkit::Environment<InputController> input{this};
    viewkit::State<bool> recording{this, false};
    viewkit::State<std::optional<platform::events::LocalMonitorToken>> monitor{this, std::nullopt};
    viewkit::State<std::uint64_t> session{this, 0}; // its recording session
    // The run's recorders, whose one recording session this recorder begins in.
    viewkit::EnvironmentValue<controls::ShortcutRecording*> recordings{this, controls::shortcutRecordingKey};
    viewkit::EnvironmentValue<std::shared_ptr<viewkit::Desktop>> desktop{this, viewkit::env::desktop};

    void start() const;
    void stop() const;
    // The readable name of the current trigger; a Logitech control found on a connected device
    // reads "<device>: <control>".
    std::string label() const;

    static constexpr const char* recordingText = "Press a key or mouse button…";

  private:
    viewkit::Binding<inputcore::Trigger> trigger_;
    viewkit::Binding<inputcore::Mods> mods_;
    std::function<void(std::int64_t)> onKeyboard_;
};

// The trigger label with a device list (for the recorder and for tests).
std::string triggerLabel(const inputcore::Trigger& trigger, const std::vector<logitechcore::LogiDevice>& devices);

} // namespace input
