#pragma once
// The one recording of keys under way in a run: a shortcut recorder's or the rule editor's
// trigger recorder's. Beginning one ends the one under way; a recording also ends when the
// window it began in stops being the active one (another window takes the keys, the desk window
// among them, or the application loses them), so that a key typed elsewhere never becomes what
// was being recorded. The run's recorders share one, through the ShortcutRecording they are
// handed (ShortcutRecorder.h).
//
//     session.set(sessions.begin(**desktop, [self] { self.stop(); }));   // in start()
//     sessions.end(*session);                                           // in stop()

#include <cstdint>
#include <functional>
#include <memory>

namespace viewkit {
class Desktop;
}

namespace controls {

class RecordingSession {
  public:
    using Id = std::uint64_t; // 0 is none

    RecordingSession();
    ~RecordingSession();
    RecordingSession(const RecordingSession&) = delete;
    RecordingSession& operator=(const RecordingSession&) = delete;

    // Begins a recording, after ending the one under way (its `ended` runs). `ended` runs at most
    // once, when something other than end() ends this one: another beginning, its window left
    // (`desktop` watches the active window).
    Id begin(viewkit::Desktop& desktop, std::function<void()> ended);
    // The recorder ends its own recording: `ended` does not run. Nothing when `id` is not the one
    // under way.
    void end(Id id);
    bool isCurrent(Id id) const;

  private:
    void interrupt();
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace controls
