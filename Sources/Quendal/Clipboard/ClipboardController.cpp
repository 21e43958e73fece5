/*
 * Runs the clipboard history behind one switch: it loads and saves the settings, opens the history
 * store, feeds it from a pasteboard watcher and puts a chosen item back on the pasteboard.
 * Switching on starts an open on the store's queue; when the result lands on the main queue, the
 * store, the watcher and the hot key are set up together, and switching off drops them together.
 * Later store work goes out as a job with a reply that updates the published counts and problems.
 * Jobs and callbacks hold the controller weakly, so each checks that it still exists before
 * touching it.
 */
#include "Quendal/Clipboard/ClipboardController.h"

#include "ClipboardCore/Paster.h"
#include "Platform/Events/EventPoster.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Workspace/Workspace.h"
#include "QuendalKit/Recipes/SettingsRecipeSurface.h"
#include "Shortcuts/HotKeyCenter.h"
#include "Support/Required.h"

#include <cassert>

namespace clipboardapp {

using clipboardcore::ClipboardSettings;
using clipboardcore::ClipItem;
using clipboardcore::ClipKind;
using clipboardcore::ClipStore;

// The controller has to be owned by a shared_ptr, because opening, the hot key and the store
// replies all use weak_from_this(), which yields nothing for an object no shared_ptr owns. The two
// paths fall back to their defaults independently of each other.
std::shared_ptr<ClipboardController> ClipboardController::make(Services services,
                                                               std::optional<std::filesystem::path> settingsFile,
                                                               std::optional<std::filesystem::path> storeDirectory) {
    auto file =
        settingsFile ? std::move(*settingsFile) : quendalkit::JSONStore<ClipboardSettings>::named("clipboard").url();
    auto dir = storeDirectory ? std::move(*storeDirectory) : ClipStore::defaultDirectory();
    return std::shared_ptr<ClipboardController>(
        new ClipboardController(std::move(services), std::move(file), std::move(dir)));
}

ClipboardController::ClipboardController(Services services, std::filesystem::path settingsFile,
                                         std::filesystem::path storeDirectory)
    : services_(std::move(services)), settingsStore_(std::move(settingsFile)),
      storeDirectory_(std::move(storeDirectory)), settings_(this, settingsStore_.load(ClipboardSettings())) {
    // Reports on the load made in the initializer list, so it has to be read before another load
    // replaces that answer.
    setAsideFile.set(settingsStore_.setAsideByLastLoad());
    support::requireService(services_.pasteboard, "ClipboardController", "pasteboard");
    support::requireService(services_.workspace, "ClipboardController", "workspace");
    support::requireService(services_.permissions, "ClipboardController", "privacy database");
    support::requireService(services_.poster, "ClipboardController", "event poster");
    support::requireService(services_.hotKeys, "ClipboardController", "hot-key center");
    support::requireService(services_.inputSources, "ClipboardController", "input-source service");
}

// The new value takes effect in memory even when saving fails; the failure is then published
// through saveFailed_. replaceSettings() is the variant that changes nothing unless the save
// succeeds.
void ClipboardController::setSettings(ClipboardSettings value) {
    if (value == settings()) return;
    settings_.set(std::move(value));
    // During reloadAfterBackup() the value has just been read from the file, so writing it back is
    // skipped and the save state stays as it was.
    if (!reloadingBackup_) {
        const auto saved = settingsStore_.save(settings());
        saveFailure_ = saved ? std::nullopt : std::optional(saved.error());
        saveFailed_.setIfChanged(!saved);
    }
    // While inactive there is no hot key to renew: opened() registers it later from the settings
    // current at that time.
    if (active_) registerHotKey();
}

// Saves first and publishes afterwards, so false means that both the settings and the hot key are
// as they were. An equal value counts as success without a write.
bool ClipboardController::replaceSettings(ClipboardSettings value) {
    if (value == settings()) return true;
    // Not saved, nothing changed: the switch that asked says so.
    if (!settingsStore_.save(value)) return false;
    saveFailure_.reset();
    saveFailed_.setIfChanged(false);
    settings_.set(std::move(value));
    if (active_) registerHotKey();
    return true;
}

void ClipboardController::registerHotKey() {
    // Gives up the previous registration first, since its token is about to be overwritten and
    // could not be released afterwards.
    unregisterHotKey();
    std::weak_ptr<ClipboardController> weak = weak_from_this();
    auto result = services_.hotKeys->registerHotKey(settings().hotkey, [weak] {
        assert(runtime::mainQueue().isCurrent());
        if (auto self = weak.lock()) self->togglePicker();
    });
    hotkeyToken_ = result.token;
    // Every result kind other than ok raises this flag.
    hotkeyInUse_.setIfChanged(result.result.kind != shortcuts::HotKeyCenter::Registration::Kind::ok);
}

void ClipboardController::unregisterHotKey() {
    if (!hotkeyToken_) return;
    services_.hotKeys->unregister(*hotkeyToken_);
    hotkeyToken_.reset();
}

void ClipboardController::dropStore() {
    // The watcher stops before the store is let go, so it does not go on feeding a history that is
    // being dropped.
    if (watcher_) watcher_->stop();
    watcher_.reset();
    unregisterHotKey();
    if (picker_.close && picker_.visible && picker_.visible()) picker_.close();
    store_.reset();
}

void ClipboardController::setActive(bool on) {
    if (!on) {
        // wanted_ is what the switch asks for, opening_ marks an open on its way, and active_
        // means the store is open. After a failed open wanted_ alone stays true, which is the
        // state retryOpen() accepts.
        wanted_ = false;
        ++openGeneration_; // an open still on its way is dropped when it lands
        opening_ = false;
        active_ = false;
        dropStore();
        // A failed open belongs to the switch-on it answered: with the feature off there is
        // nothing to try again or start afresh.
        openFailure_.setIfChanged(std::nullopt);
        setOpenNotice(std::nullopt);
        return;
    }
    wanted_ = true;
    if (active_ || opening_) return;
    open();
}

void ClipboardController::retryOpen() {
    if (!wanted_ || active_ || opening_) return;
    open();
}

// lastNotice_ is shared with the paste notices, and noticeFromOpen_ remembers who wrote it.
// Clearing therefore removes just a notice about opening: a "copied only" reason from choose()
// survives a later successful open.
void ClipboardController::setOpenNotice(std::optional<std::string> text) {
    if (text) {
        lastNotice_.set(std::move(text));
        noticeFromOpen_ = true;
    } else if (noticeFromOpen_) {
        lastNotice_.set(std::nullopt);
        noticeFromOpen_ = false;
    }
}

void ClipboardController::open() {
    // SQLite waits up to its busy timeout for another program's lock: that wait, and the
    // schema statements, run on the store's own queue, never on the main queue.
    opening_ = true;
    // Tells a late result from the current one. If switching on takes generation 1, off makes it 2
    // and on again makes it 3, the first open still lands with 1 and is dropped, although the
    // feature is wanted again.
    const std::uint64_t generation = ++openGeneration_;
    auto queue = runtime::makeSerialQueue(std::string(ClipStore::queueLabel));
    std::weak_ptr<ClipboardController> weak = weak_from_this();
    // The job owns copies of the directory and options, so it reads no controller state off the
    // main queue. It also holds the queue, which openOn() needs for the store.
    queue->post([queue, weak, generation, directory = storeDirectory_, options = storeOptions_] {
        auto result = ClipStore::openOn(queue, directory, options);
        runtime::mainQueue().post([weak, generation, result = std::move(result)]() mutable {
            auto self = weak.lock();
            if (!self || generation != self->openGeneration_) return;
            self->opened(std::move(result));
        });
    });
}

// On failure wanted_ stays set, so the open can be retried; a damaged database additionally
// unlocks startFreshHistory().
void ClipboardController::opened(std::expected<std::shared_ptr<ClipStore>, clipboardcore::ClipStoreError> result) {
    opening_ = false;
    if (!result) {
        using Cause = clipboardcore::ClipStoreError::Cause;
        const auto& error = result.error();
        OpenFailure failure = error.cause == Cause::inUse     ? OpenFailure::inUse
                              : error.cause == Cause::damaged ? OpenFailure::damaged
                                                              : OpenFailure::other;
        setOpenNotice(std::string(openFailurePrefix) +
                      (failure == OpenFailure::inUse ? std::string(inUseReason) : error.description));
        openFailure_.set(failure);
        damagedOnDisk_ = failure == OpenFailure::damaged;
        return;
    }
    damagedOnDisk_ = false;
    openFailure_.setIfChanged(std::nullopt);
    setOpenNotice(std::nullopt);
    active_ = true;
    store_ = std::move(*result);
    std::weak_ptr<ClipboardController> weak = weak_from_this();
    watcher_ = clipboardcore::PasteboardWatcher::make(
        store_,
        [weak] {
            // Settings are looked up when the watcher asks, so a change applies without building a
            // new watcher.
            auto self = weak.lock();
            return self ? self->settings() : ClipboardSettings();
        },
        services_.pasteboard, services_.workspace);
    // Set before start(), so that no capture goes by unreported. A capture without a failure
    // clears the earlier problem, and the count is refreshed either way.
    watcher_->setOnCapture([weak](const std::optional<clipboardcore::ClipStoreError>& failure) {
        auto self = weak.lock();
        if (!self) return;
        self->captureProblem_.setIfChanged(
            failure ? std::optional<std::string>(std::string(copyNotKept) + reason(*failure)) : std::nullopt);
        self->recount();
    });
    watcher_->start();
    registerHotKey();
    recount();
}

void ClipboardController::recount() {
    if (!store_) {
        itemCount_.setIfChanged(0);
        return;
    }
    std::weak_ptr<ClipboardController> weak = weak_from_this();
    onStore<std::int64_t>([](ClipStore& s) { return s.count(); },
                          [weak](std::int64_t n) {
                              if (auto self = weak.lock()) self->itemCount_.setIfChanged(n);
                          });
}

void ClipboardController::choose(const ClipItem& item, bool plain) {
    if (!store_) return;
    std::weak_ptr<ClipboardController> weak = weak_from_this();
    // The reply runs after this call may have returned, so the id is copied instead of keeping the
    // reference to the item.
    const std::int64_t id = item.id;
    onStore<std::optional<clipboardcore::ClipPayload>>(
        [id](ClipStore& s) { return s.payload(id); },
        [weak, id, plain](std::optional<clipboardcore::ClipPayload> payload) {
            auto self = weak.lock();
            // The feature may have been switched off while the payload was being read, so the
            // store is checked again; an item without a payload ends here too.
            if (!self || !payload || !self->store_) return;
            // An explicit plain request applies to every kind, the default setting to text alone:
            // with plainTextByDefault on and plain false, an image is still written in full.
            bool usePlain = plain || (self->settings().plainTextByDefault && payload->kind == ClipKind::text);
            std::int64_t count = clipboardcore::Paster::write(*self->services_.pasteboard, *payload,
                                                              self->store_->imagesDir(), usePlain);
            // Tells the watcher to pass over this write, which would otherwise look like a new
            // copy.
            if (self->watcher_) self->watcher_->ignore(count);
            self->store_->post([store = std::weak_ptr<ClipStore>(self->store_), id] {
                if (auto s = store.lock()) s->markUsed(id, support::Date{runtime::clock().now()});
            });
            if (self->picker_.close && self->picker_.visible && self->picker_.visible()) self->picker_.close();
            // Without automatic pasting the item simply stays on the pasteboard.
            if (!self->settings().autoPaste) return;
            runtime::mainQueue().postAfter(runtime::seconds(pasteDelay), [weak] {
                auto self = weak.lock();
                if (!self) return;
                auto result = clipboardcore::Paster::postPaste(*self->services_.permissions, *self->services_.poster);
                if (result.kind == clipboardcore::Paster::Result::Kind::copiedOnly) {
                    self->lastNotice_.set(result.reason);
                    // Marks the notice as not coming from an open, so setOpenNotice() will not
                    // clear it.
                    self->noticeFromOpen_ = false;
                }
            });
        });
}

// Gives the end of a sentence that the callers start with copyNotKept or snippetNotStored.
std::string ClipboardController::reason(const clipboardcore::ClipStoreError& failure) {
    using Cause = clipboardcore::ClipStoreError::Cause;
    switch (failure.cause) {
    case Cause::full: return "the disk is full.";
    case Cause::inUse: return "the history is in use by another program.";
    case Cause::damaged: return "the history database is damaged.";
    case Cause::folder: return "the history folder cannot be written.";
    case Cause::database: break;
    }
    return "the history database could not be written.";
}

// Without a store, done is called with false before this returns; otherwise it is called from the
// reply, and not at all if the controller is gone by then. An empty done is allowed.
void ClipboardController::addSnippet(std::string title, std::string text, std::function<void(bool)> done) {
    if (!store_) {
        itemCount_.setIfChanged(0);
        snippetProblem_.set(std::string(snippetNotStored) + std::string(notOpenReason));
        if (done) done(false);
        return;
    }
    struct Added {
        std::int64_t count = 0;
        std::optional<clipboardcore::ClipStoreError> failure;
    };
    std::weak_ptr<ClipboardController> weak = weak_from_this();
    onStore<Added>(
        [title = std::move(title), text = std::move(text)](ClipStore& s) {
            Added out;
            // The failure is read in the same job as the insert. A refusal with no recorded
            // failure still becomes a default error, so it is not reported as success.
            if (!s.addSnippet(title, text, support::Date{runtime::clock().now()}))
                out.failure = s.lastFailure().value_or(clipboardcore::ClipStoreError{});
            out.count = s.count();
            return out;
        },
        [weak, done](Added added) {
            auto self = weak.lock();
            if (!self) return;
            self->itemCount_.setIfChanged(added.count);
            self->snippetProblem_.setIfChanged(
                added.failure ? std::optional<std::string>(std::string(snippetNotStored) + reason(*added.failure))
                              : std::nullopt);
            if (done) done(!added.failure);
        });
}

void ClipboardController::clearUnpinned() {
    if (!store_) {
        itemCount_.setIfChanged(0);
        return;
    }
    std::weak_ptr<ClipboardController> weak = weak_from_this();
    onStore<std::int64_t>(
        [](ClipStore& s) {
            // Clearing and counting share one job, so the published number is the one right after
            // the clearing.
            s.clearUnpinned();
            return s.count();
        },
        [weak](std::int64_t n) {
            if (auto self = weak.lock()) self->itemCount_.setIfChanged(n);
        });
}

void ClipboardController::reloadAfterBackup() {
    reloadingBackup_ = true;
    setSettings(settingsStore_.load(ClipboardSettings()));
    // Updated even when the loaded settings equal the current ones and setSettings() returned
    // early.
    setAsideFile.set(settingsStore_.setAsideByLastLoad());
    reloadingBackup_ = false;
}

// True means that a store is already open or the damaged files were moved aside; the new history
// may still be opening.
bool ClipboardController::startFreshHistory() {
    if (store_) return true;
    // Only a database found damaged is moved: one in use by another program is good.
    if (!damagedOnDisk_) return false;
    // If the move fails, damagedOnDisk_ stays set and the same step can be tried again.
    auto setAside = ClipStore::setAsideDatabase(storeDirectory_);
    if (!setAside) {
        setOpenNotice(std::string(openFailurePrefix) + setAside.error());
        return false;
    }
    damagedOnDisk_ = false;
    openFailure_.setIfChanged(std::nullopt);
    setOpenNotice(std::nullopt);
    // With the feature off only the files go aside; the next switch-on opens an empty history.
    if (wanted_ && !opening_) open();
    return true;
}

void ClipboardController::togglePicker() {
    if (!store_) return;
    if (picker_.visible && picker_.visible()) {
        if (picker_.close) picker_.close();
        return;
    }
    if (picker_.open) picker_.open();
}

namespace {

// Connects the clipboard settings to recipes. It holds the controller weakly, so a surface can
// outlive it: reads then give default settings.
class ClipboardSurface final : public quendalkit::SettingsRecipeSurface<ClipboardSettings> {
  public:
    explicit ClipboardSurface(std::weak_ptr<ClipboardController> controller)
        : SettingsRecipeSurface("clipboard", "Clipboard"), controller_(std::move(controller)) {}

  protected:
    bool hasModel() const override { return !controller_.expired(); }
    ClipboardSettings recipeSettings() const override {
        auto c = controller_.lock();
        return c ? c->settings() : ClipboardSettings();
    }
    bool assignRecipeSettings(ClipboardSettings settings) override {
        auto c = controller_.lock();
        // False means the settings could not be saved and were left unchanged. With the controller
        // gone there is nothing to assign, which counts as success.
        return !c || c->replaceSettings(std::move(settings));
    }

  private:
    std::weak_ptr<ClipboardController> controller_;
};

} // namespace

std::shared_ptr<quendalkit::RecipeSurface> ClipboardController::recipeSurface() {
    return std::make_shared<ClipboardSurface>(weak_from_this());
}

} // namespace clipboardapp
