#pragma once
// The app-side owner of the clipboard history: holds clipboard.json, opens the clip store and
// watches the pasteboard while the feature is on, registers the hot key that toggles the
// picker, writes a chosen clip back and pastes it, adds snippets, and publishes the clip count
// and a notice for the pages. Store work runs on the store's queue and its results come back
// on the main queue, so a busy or locked database never holds up the main thread. A history
// database that cannot be opened is reported, and startFreshHistory() sets it aside and starts
// an empty one. Main queue only.

#include "ClipboardCore/ClipStore.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "ClipboardCore/PasteboardWatcher.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/RecipeSurface.h"
#include "Runtime/Published.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::pasteboard {
class Pasteboard;
}
namespace platform::workspace {
class Workspace;
}
namespace platform::permissions {
class Permissions;
}
namespace platform::events {
class EventPoster;
}
namespace shortcuts {
class HotKeyCenter;
}

namespace clipboardapp {

class ClipboardController : public runtime::ObservableObject,
                            public std::enable_shared_from_this<ClipboardController> {
  public:
    // The services of the simulated Mac it works with; none: the process's own.
    struct Services {
        std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard;
        std::shared_ptr<platform::workspace::Workspace> workspace;
        std::shared_ptr<platform::permissions::Permissions> permissions;
        std::shared_ptr<platform::events::EventPoster> poster;
        shortcuts::HotKeyCenter* hotKeys = nullptr;
    };
    // What the picker needs of the shell: opening and closing the floating panel.
    struct PickerHost {
        std::function<void()> open;    // builds a fresh picker and shows it
        std::function<void()> close;   // closes the visible picker
        std::function<bool()> visible; // whether a picker is on screen
    };

    static constexpr double pasteDelay = 0.08;
    static constexpr std::string_view openFailurePrefix = "Could not open the history database: ";

    // Loads clipboard.json (`settingsFile`, else the data folder's); the store lives in
    // `storeDirectory` (else <data folder>/Clipboard).
    static std::shared_ptr<ClipboardController> make(Services services,
                                                     std::optional<std::filesystem::path> settingsFile = std::nullopt,
                                                     std::optional<std::filesystem::path> storeDirectory = std::nullopt);

    // With the process's own services, clipboard.json and store folder.
    static std::shared_ptr<ClipboardController> make();

    const clipboardcore::ClipboardSettings& settings() const { return settings_.get(); }
    // A different value is saved (unless a backup is being taken in) and the hot key registered again.
    void setSettings(clipboardcore::ClipboardSettings value);
    [[nodiscard]] runtime::Subscription subscribeSettings(std::function<void(const clipboardcore::ClipboardSettings&)> fn) {
        return settings_.subscribe(std::move(fn));
    }

    void setActive(bool on);
    bool active() const { return active_; }
    // Puts a clip back on the pasteboard, marks it used, closes the picker and pastes.
    void choose(const clipboardcore::ClipItem& item, bool plain);
    void addSnippet(std::string title, std::string text);
    // Takes clipboard.json in again after a backup restore, without writing it.
    void reloadAfterBackup();
    // After the database could not be opened: sets the old files aside (clipboard.sqlite.bad,
    // ...) and opens an empty history. False when the old files could not be moved.
    bool startFreshHistory();
    // Opens a fresh picker, or closes the visible one; nothing without an open store.
    void togglePicker();

    // Removes every unpinned clip (snippets are pinned and stay) and counts again.
    void clearUnpinned();
    // Asks the system for reading the pasteboard without a question each time.
    void requestPasteAccess();

    const std::shared_ptr<platform::pasteboard::Pasteboard>& pasteboard() const { return services_.pasteboard; }
    const std::shared_ptr<platform::workspace::Workspace>& workspace() const { return services_.workspace; }
    const std::shared_ptr<clipboardcore::ClipStore>& store() const { return store_; }
    const std::shared_ptr<clipboardcore::PasteboardWatcher>& watcher() const { return watcher_; }
    void setPickerHost(PickerHost host) { picker_ = std::move(host); }
    const std::filesystem::path& storeDirectory() const { return storeDirectory_; }

    std::int64_t itemCount() const { return itemCount_.get(); }
    bool hotkeyInUse() const { return hotkeyInUse_.get(); }
    const std::optional<std::string>& lastNotice() const { return lastNotice_.get(); }
    // Set when the last switch-on could not open the database (the notice says why).
    bool openFailed() const { return openFailed_.get(); }

    // Runs `work` on the store's queue and `done` with its result on the main queue, while this
    // controller and the store it ran on still exist.
    template <class R> void onStore(std::function<R(clipboardcore::ClipStore&)> work, std::function<void(R)> done);
    // Counts the clips again (on the store's queue) and publishes the count.
    void recount();

    // The recipe surface "clipboard".
    std::shared_ptr<quendalkit::RecipeSurface> recipeSurface();

  private:
    ClipboardController(Services services, std::filesystem::path settingsFile, std::filesystem::path storeDirectory);
    void registerHotKey();
    void unregisterHotKey();
    void dropStore();

    Services services_;
    quendalkit::JSONStore<clipboardcore::ClipboardSettings> settingsStore_;
    std::filesystem::path storeDirectory_;
    std::shared_ptr<clipboardcore::ClipStore> store_;
    std::shared_ptr<clipboardcore::PasteboardWatcher> watcher_;
    std::optional<std::uint32_t> hotkeyToken_;
    PickerHost picker_;
    bool active_ = false;
    bool reloadingBackup_ = false;
    runtime::Published<clipboardcore::ClipboardSettings> settings_;
    runtime::Published<std::int64_t> itemCount_{this, 0};
    runtime::Published<bool> hotkeyInUse_{this, false};
    runtime::Published<std::optional<std::string>> lastNotice_{this, std::nullopt};
    runtime::Published<bool> openFailed_{this, false};
};

} // namespace clipboardapp

#include "Runtime/Runtime.h"

template <class R>
void clipboardapp::ClipboardController::onStore(std::function<R(clipboardcore::ClipStore&)> work,
                                                std::function<void(R)> done) {
    if (!store_) return;
    std::weak_ptr<ClipboardController> weak = weak_from_this();
    std::weak_ptr<clipboardcore::ClipStore> storeRef = store_;
    store_->post([storeRef, weak, work = std::move(work), done = std::move(done)] {
        auto store = storeRef.lock();
        if (!store) return;
        R result = work(*store);
        runtime::mainQueue().post([weak, storeRef, result = std::move(result), done] {
            auto self = weak.lock();
            // A result from a store that was closed since is dropped.
            if (!self || !self->store_ || self->store_ != storeRef.lock()) return;
            if (done) done(result);
        });
    });
}
