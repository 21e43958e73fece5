#pragma once
// The app-side owner of the clipboard history: holds clipboard.json, opens the clip store and
// watches the pasteboard while the feature is on, registers the hot key that toggles the
// picker, writes a chosen clip back and pastes it, adds snippets, and publishes for the pages
// the clip count, a notice, and why the last snippet or copy could not be stored. Opening the
// store and all store work run on the store's queue and their results come back on the main
// queue, so a busy or locked database never holds up the main thread. A history database that cannot be opened is
// reported: one in use by another program can be tried again (retryOpen()), a damaged one set aside for an empty one
// (startFreshHistory()). Main queue only.

#include "ClipboardCore/ClipStore.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "ClipboardCore/PasteboardWatcher.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "Runtime/Published.h"

#include <cstdint>
#include <expected>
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
namespace platform::keyboard {
class InputSources;
}
namespace platform::system {
class SystemInfo;
}
namespace shortcuts {
class HotKeyCenter;
}

namespace clipboardapp {

class ClipboardController : public runtime::ObservableObject, public std::enable_shared_from_this<ClipboardController> {
  public:
    // The services of the simulated Mac it works with, all of one Mac: the shell hands over its
    // own. Each is required (std::invalid_argument naming the one missing), but for `system`:
    // without it the page shows no access note.
    struct Services {
        std::shared_ptr<platform::pasteboard::Pasteboard> pasteboard;
        std::shared_ptr<platform::workspace::Workspace> workspace;
        std::shared_ptr<platform::permissions::Permissions> permissions;
        // The paste keystroke goes through it into the Mac's event system.
        std::shared_ptr<platform::events::EventPoster> poster;
        shortcuts::HotKeyCenter* hotKeys = nullptr;
        std::shared_ptr<platform::system::SystemInfo> system;
        // The keyboard layouts the hot key's name is read from.
        std::shared_ptr<platform::keyboard::InputSources> inputSources;
    };
    // Opening and closing the floating picker: its panel's (PickerPanel::host).
    struct PickerHost {
        std::function<void()> open;    // builds a fresh picker and shows it
        std::function<void()> close;   // closes the visible picker
        std::function<bool()> visible; // whether a picker is on screen
    };

    static constexpr double pasteDelay = 0.08;
    static constexpr std::string_view openFailurePrefix = "Could not open the history database: ";
    static constexpr std::string_view inUseReason = "it is in use by another program.";

    // Why the last switch-on left the history closed.
    enum class OpenFailure {
        inUse,   // another program holds the database: trying again later opens it as it is
        damaged, // not a database, or corrupt: a fresh history is the way on
        other,   // a folder or the file cannot be used (permissions, disk full): try again
    };

    // Loads clipboard.json (`settingsFile`, else the data folder's); the store lives in
    // `storeDirectory` (else <data folder>/Clipboard).
    static std::shared_ptr<ClipboardController>
    make(Services services, std::optional<std::filesystem::path> settingsFile = std::nullopt,
         std::optional<std::filesystem::path> storeDirectory = std::nullopt);

    const clipboardcore::ClipboardSettings& settings() const { return settings_.get(); }
    // A different value is saved (unless a backup is being taken in) and the hot key registered again.
    void setSettings(clipboardcore::ClipboardSettings value);
    // A recipe's settings: saved first, then taken on as setSettings does; false (nothing
    // changed) when clipboard.json could not be written.
    bool replaceSettings(clipboardcore::ClipboardSettings value);
    // The last write of clipboard.json failed; the page says so until one succeeds.
    bool saveFailed() const { return saveFailed_.get(); }
    // Where the last read of clipboard.json moved the file it could not read; the page says so
    // until the note is put away.
    runtime::Published<std::optional<std::filesystem::path>> setAsideFile{this, std::nullopt};
    // Why it failed, while it has.
    const std::optional<support::WriteFailure>& saveFailure() const { return saveFailure_; }
    [[nodiscard]] runtime::Subscription
    subscribeSettings(std::function<void(const clipboardcore::ClipboardSettings&)> fn) {
        return settings_.subscribe(std::move(fn));
    }

    // Switches the feature on (the store opens on its queue; active() once it is open) or off
    // (closes everything and forgets a failed open). On again while it is closed tries again.
    void setActive(bool on);
    // The store is open, the watcher runs and the hot key is registered.
    bool active() const { return active_; }
    // The feature is switched on (it may still be opening, or have failed to open).
    bool wanted() const { return wanted_; }
    bool opening() const { return opening_; }
    // Puts a clip back on the pasteboard, marks it used, closes the picker and pastes.
    void choose(const clipboardcore::ClipItem& item, bool plain);
    // Stores a snippet on the store's queue; `done` learns on the main queue whether it was
    // stored. One that was not is said in snippetProblem() (until the next one is stored).
    void addSnippet(std::string title, std::string text, std::function<void(bool stored)> done = {});
    // Takes clipboard.json in again after a backup restore, without writing it.
    void reloadAfterBackup();
    // After an open found the database damaged: sets it aside with its log (clipboard.sqlite.bad,
    // .bad-wal, .bad-shm) and, while the feature is on, opens an empty history; while it is off
    // only the files go aside. False when the files could not be moved, or when no open found
    // the database damaged (one in use by another program is never moved).
    bool startFreshHistory();
    // Opens again after a failed open, while the feature is on.
    void retryOpen();
    // Opens a fresh picker, or closes the visible one; nothing without an open store.
    void togglePicker();

    // Removes every unpinned clip (snippets are pinned and stay) and counts again.
    void clearUnpinned();

    const std::shared_ptr<platform::pasteboard::Pasteboard>& pasteboard() const { return services_.pasteboard; }
    const std::shared_ptr<platform::workspace::Workspace>& workspace() const { return services_.workspace; }
    const std::shared_ptr<platform::system::SystemInfo>& system() const { return services_.system; }
    const std::shared_ptr<platform::keyboard::InputSources>& inputSources() const { return services_.inputSources; }
    const std::shared_ptr<clipboardcore::ClipStore>& store() const { return store_; }
    const std::shared_ptr<clipboardcore::PasteboardWatcher>& watcher() const { return watcher_; }
    void setPickerHost(PickerHost host) { picker_ = std::move(host); }
    const std::filesystem::path& storeDirectory() const { return storeDirectory_; }

    std::int64_t itemCount() const { return itemCount_.get(); }
    bool hotkeyInUse() const { return hotkeyInUse_.get(); }
    const std::optional<std::string>& lastNotice() const { return lastNotice_.get(); }
    // Why the last snippet was not stored; none once one is.
    const std::optional<std::string>& snippetProblem() const { return snippetProblem_.get(); }
    // The new snippet's name and text as typed on the Clipboard page: they outlive the page, so
    // that leaving it never loses them; they empty once the snippet is stored or by hand.
    const std::string& snippetTitleDraft() const { return snippetTitleDraft_.get(); }
    const std::string& snippetTextDraft() const { return snippetTextDraft_.get(); }
    void setSnippetTitleDraft(std::string title) { snippetTitleDraft_.setIfChanged(std::move(title)); }
    void setSnippetTextDraft(std::string text) { snippetTextDraft_.setIfChanged(std::move(text)); }
    // Why the last copy was not kept in the history; none once a copy is.
    const std::optional<std::string>& captureProblem() const { return captureProblem_.get(); }
    static constexpr std::string_view snippetNotStored = "Could not save the snippet: ";
    static constexpr std::string_view copyNotKept = "Your last copy was not kept: ";
    // Why the store did not do what was asked, as the end of a sentence.
    static std::string reason(const clipboardcore::ClipStoreError& failure);
    static constexpr std::string_view notOpenReason = "the history is not open.";
    // Set when the last switch-on could not open the database (the notice says why).
    bool openFailed() const { return openFailure_.get().has_value(); }
    const std::optional<OpenFailure>& openFailure() const { return openFailure_.get(); }
    // How long a statement waits for another program's lock; for tests.
    void setBusyTimeoutForTesting(int ms) { storeOptions_.busyTimeoutMs = ms; }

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
    void open();
    void opened(std::expected<std::shared_ptr<clipboardcore::ClipStore>, clipboardcore::ClipStoreError> result);
    void setOpenNotice(std::optional<std::string> text);

    Services services_;
    quendalkit::JSONStore<clipboardcore::ClipboardSettings> settingsStore_;
    std::filesystem::path storeDirectory_;
    std::shared_ptr<clipboardcore::ClipStore> store_;
    std::shared_ptr<clipboardcore::PasteboardWatcher> watcher_;
    std::optional<std::uint32_t> hotkeyToken_;
    PickerHost picker_;
    clipboardcore::ClipStoreOptions storeOptions_;
    bool wanted_ = false;
    bool opening_ = false;
    std::uint64_t openGeneration_ = 0; // an open that a switch-off overtook is dropped
    bool active_ = false;
    bool noticeFromOpen_ = false; // lastNotice tells of a failed open
    bool damagedOnDisk_ = false;  // the last open found the database damaged (kept while off)
    bool reloadingBackup_ = false;
    runtime::Published<clipboardcore::ClipboardSettings> settings_;
    runtime::Published<std::int64_t> itemCount_{this, 0};
    runtime::Published<bool> hotkeyInUse_{this, false};
    runtime::Published<bool> saveFailed_{this, false};
    std::optional<support::WriteFailure> saveFailure_; // set before saveFailed_
    runtime::Published<std::optional<std::string>> lastNotice_{this, std::nullopt};
    runtime::Published<std::optional<std::string>> snippetProblem_{this, std::nullopt};
    runtime::Published<std::string> snippetTitleDraft_{this, ""};
    runtime::Published<std::string> snippetTextDraft_{this, ""};
    runtime::Published<std::optional<std::string>> captureProblem_{this, std::nullopt};
    runtime::Published<std::optional<OpenFailure>> openFailure_{this, std::nullopt};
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
