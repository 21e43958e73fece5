#pragma once
// A field that records a keyboard shortcut. It shows the shortcut ("⌃⌥←") or "None"; a click
// starts recording (and takes the keyboard focus) and shows "Press keys…"; a second click,
// the focus moving elsewhere, another recorder starting or the window no longer being the
// active one (see RecordingSession.h) ends it.
// While recording, the next key decides (see ShortcutKeys::decide):
// - Escape ends recording without a change;
// - Delete or Forward Delete with none of Command, Option, Control and Shift clears the
//   shortcut: onChange gets none;
// - any other key becomes the shortcut, with the Carbon mask of the four modifiers held, and
//   onChange gets it;
// - with requireModifier set, a key without any of the four only beeps and recording goes on.
//
// Key events reach a recorder through keyDown(), the one function the view layer's key
// handler calls while the recorder has keyboard focus, and focusLost(). The recorders of one
// application share a ShortcutRecording, handed to them in their environment: it knows the one
// that records, routes the application's keys to it before any control sees them, and says
// what a beep does; a key handler at window level can use its deliverKeyDown().

#include "Quendal/Controls/RecordingSession.h"
#include "Shortcuts/Shortcut.h"
#include "ViewKit/ViewKit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::keyboard {
class InputSources;
}

namespace controls {

namespace ShortcutKeys {

inline constexpr std::uint32_t escape = 53;
inline constexpr std::uint32_t deleteKey = 51;
inline constexpr std::uint32_t forwardDelete = 117;

enum class Kind {
    stop,   // end recording, no change
    clear,  // end recording, the shortcut becomes none
    record, // end recording with `shortcut`
    beep,   // beep, keep recording
};
struct Outcome {
    Kind kind = Kind::stop;
    std::optional<shortcuts::Shortcut> shortcut; // for record
    bool operator==(const Outcome&) const = default;
};

// The Carbon mask (Shortcut::cmd, opt, ctrl, shift) of the four modifiers among an event's
// modifier flags (platform::events::EventFlags); caps lock, Fn and the rest are left out.
std::uint32_t carbonMask(std::uint64_t eventFlags);

// What a key pressed while recording does.
Outcome decide(std::uint32_t keyCode, std::uint64_t eventFlags, bool requireModifier);

} // namespace ShortcutKeys

class ShortcutRecorder;

// The shortcut recorders of one application: the one recording now (at most one records at a
// time), the key route that hands it the keys, and what a beep does. Main queue only.
//
//     controls::ShortcutRecording recordings;
//     root.environment(controls::shortcutRecordingKey, &recordings);
class ShortcutRecording {
  public:
    ShortcutRecording();
    ~ShortcutRecording();
    ShortcutRecording(const ShortcutRecording&) = delete;
    ShortcutRecording& operator=(const ShortcutRecording&) = delete;

    // A key for the recorder that is recording now; false when none is or it did not use it.
    bool deliverKeyDown(std::uint32_t keyCode, std::uint64_t eventFlags);
    // Keyboard focus went elsewhere: the recorder that is recording, if any, ends.
    void deliverFocusLost();
    bool isAnyRecording() const;
    // What a beep does; by default the host desktop's beep (nothing without an application).
    void setBeep(std::function<void()> beep);
    // The run's one recording of keys, which every recorder handed this one begins in (the
    // trigger recorder's too).
    RecordingSession& session();

  private:
    friend class ShortcutRecorder;
    struct State;
    void began(const ShortcutRecorder& recorder, std::uint64_t session);
    void ended(std::uint64_t session);
    bool records(std::uint64_t session) const;
    void stopRoutingKeys();
    void beep(viewkit::Desktop& desktop) const;
    std::unique_ptr<State> state_;
};

// The recorders' ShortcutRecording; none where a recorder is shown on its own and handed none:
// then no key reaches it but through its own field's focus.
inline const viewkit::EnvironmentKey<ShortcutRecording*> shortcutRecordingKey{"controls.shortcutRecording", nullptr};

// The recording session a recorder begins in: the run's, from the ShortcutRecording it was
// handed. A recorder handed none (shown on its own) records in no session: nothing else ends it.
inline RecordingSession* recordingSessionOf(ShortcutRecording* shared) { return shared ? &shared->session() : nullptr; }

class ShortcutRecorder final : public viewkit::View {
  public:
    using OnChange = std::function<void(std::optional<shortcuts::Shortcut>)>;

    // The key's name comes from the layouts of `keyboard`, the Mac's input sources (required).
    ShortcutRecorder(std::optional<shortcuts::Shortcut> shortcut, bool requireModifier, OnChange onChange,
                     std::shared_ptr<const platform::keyboard::InputSources> keyboard);

    viewkit::State<bool> recording{this, false};
    viewkit::State<std::uint64_t> session{this, 0}; // its recording (RecordingSession), for the router
    // The recorder's keyboard focus: recording takes it, and focus moving elsewhere ends it.
    viewkit::State<bool> hasFocus{this, false};
    // The host's desktop: the beep, and the watch that ends recording when the window is left.
    viewkit::EnvironmentValue<std::shared_ptr<viewkit::Desktop>> desktop{this, viewkit::env::desktop};

    viewkit::Element body() const override;

    // A key pressed while the recorder has keyboard focus; true when the recorder used it
    // (every key while recording, none otherwise).
    bool keyDown(std::uint32_t keyCode, std::uint64_t eventFlags) const;
    // Keyboard focus went elsewhere: recording ends without a change.
    void focusLost() const;

    // The recorders' shared recording state, as handed.
    viewkit::EnvironmentValue<ShortcutRecording*> recordings{this, shortcutRecordingKey};

  private:
    void start() const;
    void stop() const;

    std::optional<shortcuts::Shortcut> shortcut_;
    bool requireModifier_ = true;
    OnChange onChange_;
    std::shared_ptr<const platform::keyboard::InputSources> keyboard_;
};

} // namespace controls
