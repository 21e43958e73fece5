#pragma once
// Notices every new copy on the general pasteboard by polling its change count on the main
// queue every 0.35 s, decides by the capture rules whether it may be kept, reads it and hands
// it to the clip store on the store's queue, which then prunes.

#include "ClipboardCore/ClipStore.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "Runtime/Clock.h"
#include "Runtime/Executor.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::pasteboard {
class Pasteboard;
}
namespace platform::workspace {
class Workspace;
}

namespace clipboardcore {

class PasteboardWatcher : public std::enable_shared_from_this<PasteboardWatcher> {
  public:
    using SettingsProvider = std::function<ClipboardSettings()>;

    static constexpr runtime::Duration pollInterval = runtime::seconds(0.35);

    // Watches `pasteboard`, naming the copy's source by `workspace`'s front application; both
    // are required (std::invalid_argument without either). Whatever is on the pasteboard now is
    // never captured.
    static std::shared_ptr<PasteboardWatcher> make(std::shared_ptr<ClipStore> store, SettingsProvider settings,
                                                   std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard,
                                                   std::shared_ptr<platform::workspace::Workspace> workspace);
    ~PasteboardWatcher();
    PasteboardWatcher(const PasteboardWatcher&) = delete;
    PasteboardWatcher& operator=(const PasteboardWatcher&) = delete;

    // Polls from now on (a started watcher is left as it is); copies made before are never captured.
    void start();
    void stop();
    bool isStarted() const { return static_cast<bool>(timer_); }

    // The application's own write: changes up to `changeCount` are not captured.
    void ignore(std::int64_t changeCount);

    // Run on the main queue after each capture handed to the store, once the store was pruned:
    // with none when the store kept it, else with why it did not.
    using CaptureOutcome = std::function<void(const std::optional<ClipStoreError>& failure)>;
    void setOnCapture(CaptureOutcome callback) { onCapture_ = std::move(callback); }
    // Changes refused by the skip rules since creation.
    std::size_t skipped() const { return skipped_; }

    // One poll; the timer's work. Main queue only.
    void poll();

  private:
    PasteboardWatcher(std::shared_ptr<ClipStore> store, SettingsProvider settings,
                      std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard,
                      std::shared_ptr<platform::workspace::Workspace> workspace);

    std::shared_ptr<ClipStore> store_;
    SettingsProvider settings_;
    std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard_;
    std::shared_ptr<platform::workspace::Workspace> workspace_;
    runtime::CancelHandle timer_;
    std::int64_t lastCount_ = 0;
    CaptureOutcome onCapture_;
    std::size_t skipped_ = 0;
};

} // namespace clipboardcore
