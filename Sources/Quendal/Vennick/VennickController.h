#pragma once
// The one run-time owner of the sharing venue: the venue state (vennick.json), the client, the
// shelf's browse state, the open take and share, the visible notices, the user's own items, the
// milestone card showing and the daily venue job's timers. Everything runs on the main queue;
// venue calls suspend the calling job and never block it.
//
//     auto venue = VennickController::make(std::move(services));
//     venue->start();                                  // once, at launch
//     co_await venue->runDailyIfDue(true);             // after an update-feed load

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Vennick/SharedDisplayPreset.h"
#include "Quendal/Vennick/TakeSession.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Onboarding/GearScan.h"
#include "QuendalKit/Recipes/PresetCatalog.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/Vennick/KeepTracker.h"
#include "QuendalKit/Vennick/PassSource.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "QuendalKit/Vennick/ShelfFailure.h"
#include "QuendalKit/Vennick/ShelfFit.h"
#include "QuendalKit/Vennick/VennickState.h"
#include "Runtime/Executor.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"
#include "Support/UUID.h"

namespace quendalkit {
class RecipeStore;
class PresetLibrary;
class SaveBarController;
} // namespace quendalkit

namespace vennickapp {

using quendalkit::Date;
using quendalkit::ShelfFailure;
using quendalkit::VennickState;

class ShareSession;

class VennickController final : public runtime::ObservableObject,
                                public std::enable_shared_from_this<VennickController> {
  public:
    enum class BrowseTab { forGear, popular, new_ };
    enum class Route { shelf, mine };

    struct FileProblem {
        support::UUID id;
        std::string name;
        std::string title;
        std::string why;
        std::vector<std::string> violations;
        bool tampered = false;
        bool operator==(const FileProblem&) const = default;
    };

    // A saved display preset as the export reads it.
    struct DisplayPreset {
        std::string name;
        std::string productName;
        std::map<std::string, std::int64_t> values;
    };

    // Where the controller hears of the world. Each hook returns the subscription that keeps it.
    struct Events {
        std::function<runtime::Subscription(std::function<void(const bool&)>)> windowOpen;
        std::function<runtime::Subscription(std::function<void()>)> becameActive;
        std::function<runtime::Subscription(std::function<void()>)> didWake;
        // A device came or went (the gear the controller reads may have changed).
        std::function<runtime::Subscription(std::function<void()>)> gearChanged;
    };

    // What a take changes on this Mac besides the recipe store.
    struct TakeHooks {
        // Opens the main window on the page (none: the current one), activating the app.
        std::function<void(std::optional<seams::AppPage>, bool activate)> showWindow;
        // Saves what the save bar holds; false when that failed (the take then stops).
        std::function<bool()> flushSaveBar;
        std::function<void()> keepRestorePoint; // "Before taking a Vennick update"
        // Stores a display preset for the display with that key; the stored name, none when no
        // display can take it.
        AddSharedPreset addSharedPreset;
        // Removes a preset a take stored (by its id when known, monitor plugged in or not);
        // true once it is gone.
        std::function<bool(const PlacedDisplayPreset& preset)> removeSharedPreset;
        // The display presets stored from shared setups ("From a shared setup"), with their
        // ids, for the launch's clearing of those a take left; none when they cannot be read.
        std::function<std::optional<std::vector<PlacedDisplayPreset>>()> sharedPresets;
        std::function<bool(quendalkit::Feature)> featureEnabled;
        std::function<std::optional<std::string>()> currentInputSource;
        std::function<std::optional<std::string>()> typingNote;
        // The save bar a section of the active recipe goes through; none: it cannot.
        std::function<std::shared_ptr<quendalkit::SaveBarController>()> saveBar;
        // The sentence before the keys and mouse of a recipe are replaced by `sourceName`'s,
        // with the count of rules that change.
        std::function<std::string(const std::string& sourceName, const std::string& recipeName,
                                  const std::optional<support::Data>& current,
                                  const std::optional<support::Data>& candidate)>
            keysConfirmation;
        // Switches the keyboard input source a take switched to (`after`) back to `before`.
        std::function<void(const std::string& before, const std::string& after)> undoTypingTake;
        // The preset library saved copies go to; none: no copy can be saved.
        std::function<quendalkit::PresetLibrary*()> presets;
        // Puts a saved copy's data on the live settings of its key; where to select the copy
        // when that worked, none when there is no surface for the key or it refused the data.
        std::function<std::optional<quendalkit::PresetLocation>(const std::string& key, const support::Data& data)>
            applyCopy;
        // Applies the display preset of that name when the display selected in the display
        // model is the one with that key; false otherwise.
        std::function<bool(const std::string& name, const std::string& displayKey)> applyDisplayPreset;
        std::function<quendalkit::GearScan()> scanGear;
        std::string appVersion;                                       // the version reports name
        std::function<runtime::Task<bool>(std::string body)> sendFit; // true once the venue took it
        // Scrolls the main window's page to the view with that key (a failure just shown).
        std::function<void(const std::string& key)> reveal;
    };

    // What the controller cannot work without: make() refuses any of them left empty, by name
    // (support::requireService).
    struct Services {
        std::filesystem::path dataFolder; // where vennick.json is
        std::shared_ptr<quendalkit::ShelfTransport> transport;
        std::shared_ptr<quendalkit::PassSource> passes;
        quendalkit::RecipeStore* recipes = nullptr;
        // The run's switch of that name, none when it is not set.
        std::function<std::optional<std::string>(const std::string&)> environment;
        Events events;
        std::function<std::vector<quendalkit::DeviceSignature>()> gear; // the gear connected now
        // Opens the main window on the venue page and brings the application to the front.
        std::function<void()> showVenue;
        std::function<bool()> drawerOpen;
        std::function<void()> showVenueInDrawer;
        std::function<std::vector<DisplayPreset>()> displayPresets;
        // This Mac as the fit sees it, before the controller's own reading of it.
        std::function<quendalkit::ReceiverEnvironment()> mac;
        TakeHooks takes;
    };

    // What the controller can do without: each one left empty takes the default beside it.
    struct Options {
        std::function<Date()> clock;                  // none: the runtime's clock
        std::optional<quendalkit::Calendar> calendar; // none: the user's
        // Runs main-queue work once after the seconds given; the handle cancels it.
        std::function<runtime::CancelHandle(double, std::function<void()>)> schedule; // none: the main queue
        // While something stands in front of the venue page where it would open (the first-run
        // setup in the main window), keeps `open` until that has gone and answers true, after
        // telling the person there what waits (`name`, the file's); false when nothing stands
        // in the way. None: nothing ever does. `file` is the file the take was read from, when
        // there is one.
        std::function<bool(const std::string& name, const std::optional<std::filesystem::path>& file,
                           std::function<void()> open)>
            holdUntilSeen;
    };

    static constexpr double dailyEvery = 72'000;
    static constexpr double dailyTimerEvery = 21'600;
    static constexpr double firstDailyDefault = 90;
    static constexpr std::size_t forGearCards = 500;
    static constexpr std::string_view unreadableFile = "This file could not be read.";
    // The largest file read, one byte past the largest shared-setup file, so a bigger one is known as such.
    static constexpr std::size_t fileReadLimit = 66'561;

    static std::shared_ptr<VennickController> make(Services services, Options options = {});

    // ---- Published state ----
    runtime::Published<VennickState> state{this, {}};
    // Where the launch's read of vennick.json moved the file it could not read; the page says so
    // until the note is put away.
    runtime::Published<std::optional<std::filesystem::path>> setAsideFile{this, std::nullopt};
    runtime::Published<BrowseTab> tab{this, BrowseTab::forGear};
    runtime::Published<quendalkit::ShelfKind> kind{this, quendalkit::ShelfKind::everything};
    runtime::Published<std::string> search{this, {}};
    runtime::Published<Route> route{this, Route::shelf};
    runtime::Published<std::vector<quendalkit::ShelfCard>> cards{this, {}};
    runtime::Published<std::optional<std::string>> nextCursor{this, std::nullopt};
    runtime::Published<bool> loading{this, false};
    runtime::Published<bool> loadedOnce{this, false};
    runtime::Published<std::optional<ShelfFailure>> shelfFailure{this, std::nullopt};
    runtime::Published<std::vector<quendalkit::DeviceSignature>> gear{this, {}};
    runtime::Published<std::shared_ptr<TakeSession>> take{this, nullptr};
    runtime::Published<std::optional<FileProblem>> fileProblem{this, std::nullopt};
    runtime::Published<std::vector<quendalkit::ShelfNotice>> notices{this, {}};
    runtime::Published<std::optional<quendalkit::ShelfMine>> mine{this, std::nullopt};
    runtime::Published<std::optional<ShelfFailure>> mineFailure{this, std::nullopt};
    runtime::Published<bool> mineLoading{this, false};
    runtime::Published<std::optional<quendalkit::VennickMilestone>> milestone{this, std::nullopt};
    // Why the last "Put back" of a notice did nothing: the notice's id and the store's refusal.
    struct PutBackProblem {
        std::string noticeID;
        std::string text;
        bool operator==(const PutBackProblem&) const = default;
    };
    runtime::Published<std::optional<PutBackProblem>> putBackProblem{this, std::nullopt};

    const std::shared_ptr<ShareSession>& sharing() const { return sharing_; }
    // Closing a share (none) shows the next queued milestone.
    void setSharing(std::shared_ptr<ShareSession> session);

    // The venue state's file; the take and share flows save through it.
    const quendalkit::JSONStore<VennickState>& store() const { return store_; }
    const quendalkit::ShelfClient& client() const { return client_; }
    // The application's recipe store, when the controller was given one.
    quendalkit::RecipeStore* recipes() const { return services_.recipes; }
    // Publishes the changed state and saves it (the save's result is not looked at).
    bool commit(VennickState changed);
    // Counts the writes of vennick.json that failed: a caller that compares it before and after
    // an operation tells a write that failed from a refusal.
    std::uint64_t writeFailures() const { return writeFailures_; }
    // What a take reaches besides the venue.
    const TakeHooks& takeHooks() const { return services_.takes; }
    quendalkit::RecipeStore* recipeStore() const { return services_.recipes; }
    // The controller's clock.
    Date date() const { return now(); }

    // Runs a call that carries the credential (renewing an expired one once).
    template <class T> runtime::Task<T> withPass(quendalkit::PassBody<T> body) {
        return quendalkit::withPass<T>(*services_.passes, client_, std::move(body));
    }

    // ---- Start-up and the daily job ----
    void start();
    // At quit: cancels the jobs the controller's own triggers started (their venue calls end)
    // and removes its timers and observers.
    void stop();
    // Starts a main-queue job that the controller cancels at stop().
    void spawnJob(runtime::Task<> job);
    runtime::Task<> runDailyIfDue(bool fromUpdateCheck);
    void presentNextMilestone();
    void noteActive();

    // ---- Shelf and files ----
    runtime::Task<> loadShelf();
    // The gear connected now, from the controller's gear source.
    std::vector<quendalkit::DeviceSignature> currentGear() const;
    runtime::Task<> loadMore();
    // Worked out once per load (cards and gear), kind and tab.
    const quendalkit::ShelfRanking::ForYourGear& ranked() const;
    void browse(std::optional<quendalkit::SharedSection> section);
    void openFile(const std::filesystem::path& file);
    void openFileSetup(quendalkit::SharedSetup setup, std::optional<std::string> madeBy, std::string name,
                       std::optional<std::filesystem::path> file = std::nullopt);
    // This Mac's gear changed: an open take showing a step before its commit is planned again
    // over a fresh reading of this Mac (a file opened at launch, before the Logitech devices
    // were seen, then matches them).
    void gearDidChange();

    // ---- Takes, keeps and notices ----
    // Stores the take in the venue state; false when vennick.json could not be written (the
    // record then holds for this run only).
    bool record(quendalkit::TakeRecord take);
    void updateVersion(const std::string& vennickId, std::int64_t version);
    // Undoing a whole take, from its done step or from a notice: the settings from before the
    // take go back, the taken recipe goes (and the recipe active before comes back when the
    // settings are its own again), the display preset the take stored goes unless a recipe or
    // saved copy names it, and the take's record forgets its recipe and settings. With
    // `restoreSettings` false (a take that was only saved) the recipe alone goes. False when
    // the recipe store refused; then nothing changed.
    struct TakenWhole {
        quendalkit::PartMap before;
        std::optional<quendalkit::UUID> recipeID;
        std::optional<quendalkit::UUID> activeBefore;
        std::optional<PlacedDisplayPreset> preset;
        std::optional<std::string> vennickId; // none: a file's take, with no record
        bool restoreSettings = true;
    };
    bool putBackWhole(const TakenWhole& taken, const std::function<void()>& beforeRestore = {});
    // At launch, only presets a take provably left: a pending preset (a take, put-back or
    // switched-on line that ended on the way) and the preset of a take record whose recipe is
    // gone are removed unless a recipe (in any of its versions) or saved copy names them; a
    // record forgets its preset once the preset is gone. No other preset is touched, so a
    // display part the person kept as a saved copy always stays.
    // First of all, a take from the shelf that ended between storing its recipe and writing its
    // record: the recipe (never applied, named by no record) goes.
    void clearLeftPresets();
    // Notes a take's recipe as on its way in vennick.json, before the recipe is stored; the
    // take's record drops the note in its own write. False when that could not be written.
    bool holdTake(const support::UUID& recipe);
    // The take's recipe is gone again: the note goes.
    void releaseTake(const support::UUID& recipe);
    // Notes the preset's id as pending in vennick.json, before a take stores or removes it;
    // false when that could not be written (then nothing is noted).
    bool holdPreset(const support::UUID& id);
    // The step landed (the preset is named where it belongs, or gone): the note goes.
    void releasePreset(const support::UUID& id);
    // Stores a take's display preset through the hook with its id held first; none when it
    // was not stored, with `refused` set when the hold could not be written.
    std::optional<std::string> addHeldPreset(const std::string& name, const std::string& displayKey,
                                             const std::map<std::string, std::int64_t>& values, const support::UUID& id,
                                             bool& refused);
    // The same as an AddSharedPreset for placeSharedDisplayPreset.
    AddSharedPreset heldPresetAdder(bool& refused);
    // Removes a take's display preset through the hook; true once it is gone.
    bool removeTakenPreset(const PlacedDisplayPreset& preset);
    // Takes back the preset a take just stored, which nothing names yet: removed, and its hold
    // released once that landed (else the next launch removes it).
    void dropHeldPreset(const PlacedDisplayPreset& preset);
    // Runs `undo`, which takes a take's preset out of the recipe naming it, with the preset
    // held pending, then removes the preset unless something else names it; `gone` says
    // whether it is gone or named elsewhere. False when the hold could not be written or `undo`
    // refused (then nothing of the preset changed).
    bool undoWithPreset(const std::optional<PlacedDisplayPreset>& preset, const std::function<bool()>& undo,
                        bool* gone = nullptr);
    bool putBack(const quendalkit::TakeRecord& take);
    // A take the recipe store refused after it had stored its recipe, which could not be taken
    // back then (recipes.json took no writes): `takeBack` runs again each time writes land, until
    // it answers true. The shell calls retryTakeBacks when the store's writes land again, and at quit.
    void takeBackWhenWritable(std::function<bool()> takeBack);
    void retryTakeBacks();
    runtime::Task<> answerKeeps();
    runtime::Task<> refreshNotices();
    void recomputeNotices();
    runtime::Task<> seeUpdate(quendalkit::ShelfNotice notice);
    bool canPutBack(const quendalkit::ShelfNotice& notice) const;
    void putBack(const quendalkit::ShelfNotice& notice);

    // ---- Own shared setups and this Mac ----
    // Asks the venue for the user's own items and merges them into the state. A pending share
    // whose send had ended before the asking is linked to the item the answer names for it
    // (one this Mac has no record of, with the same title, line and parts), or dropped when
    // there is none: the venue never took it.
    runtime::Task<> refreshMine();
    // Notes a share about to be sent as pending in vennick.json, until its answer is recorded;
    // its id, or none when that could not be written (then nothing is noted, and the share is
    // not to be sent: its answer could not be kept either).
    std::optional<support::UUID> holdShare(quendalkit::PendingShare share);
    // The send of a held share ended. `answered`: the venue's answer is recorded or it refused,
    // and the note goes; otherwise (no answer came) it stays for the next look at own items.
    void endShare(const support::UUID& id, bool answered);
    std::optional<std::string> handle() const;
    std::optional<std::string> sharingClosedReason() const;
    void rememberHandle(std::string handle);
    bool isNewerThanShared(const quendalkit::SharedRecord& record);
    runtime::Task<> takeDown(std::string vennickId);
    quendalkit::ReceiverEnvironment receiverEnvironment() const;
    // This Mac's settings or recipes changed (a switch, an edit, a recipe saved): an open take
    // plans again from them, an open share that no longer holds what it was opened on says so.
    void settingsDidChange();
    std::map<std::string, quendalkit::SharedDisplaySource> displaySources() const;

    // The seconds before the first daily check, from NORVANE_DAILY_TIMER_FIRST: a finite number
    // of 0 or more, else 90.
    static double firstDailyDelay(const std::optional<std::string>& text);

    VennickController(Services services, Options options); // use make()

  private:
    void milestoneWindowDidChange(bool open);
    void showMilestone(quendalkit::VennickMilestone m);
    void cameToFront() { noteActive(); }
    runtime::Task<> runDaily();
    Date now() const;
    std::set<quendalkit::UUID> recipeIDs() const;
    // Whether a stored recipe's display part or a saved copy of the display names the preset.
    bool displayPresetInUse(const std::string& name) const;
    std::optional<std::string> env(const std::string& name) const;
    // Notes an id in one of the state's pending lists, written at once; false when it could
    // not be written (then nothing is noted). Releasing takes it out again.
    bool holdPending(std::optional<std::vector<support::UUID>> VennickState::*list, const support::UUID& id);
    void releasePending(std::optional<std::vector<support::UUID>> VennickState::*list, const support::UUID& id);
    void clearLeftTakes();
    // The first of `settling` among the state's pending shares that the card (one without a
    // record) is the item of; none when no pending share matches it.
    static const quendalkit::PendingShare* pendingShareFor(const VennickState& s, const quendalkit::ShelfCard& card,
                                                           const std::set<support::UUID>& settling);
    void spawnDaily();
    void showProblem(FileProblem problem);

    // `services` itself, or the refusal of the first one missing.
    static Services required(Services services);

    Services services_;
    Options options_;
    quendalkit::JSONStore<VennickState> store_;
    quendalkit::ShelfClient client_;
    quendalkit::KeepTracker tracker_;
    std::int64_t loadGeneration_ = 0;
    std::string shelfQuery_;
    runtime::Subscription becameActive_, woke_;
    runtime::CancelHandle dailyTimer_, firstDaily_;
    bool milestoneWindowOpen_ = false;
    runtime::CancelHandle cancelMilestone_;
    std::vector<runtime::Subscription> bag_;
    std::map<std::string, bool> dirtyCache_;
    std::shared_ptr<ShareSession> sharing_;
    bool started_ = false;
    // The last ranking, kept until the cards, the gear, the kind or the tab change.
    struct RankingMemo {
        std::uint64_t revision = 0;
        quendalkit::ShelfKind kind = quendalkit::ShelfKind::everything;
        BrowseTab tab = BrowseTab::forGear;
        quendalkit::ShelfRanking::ForYourGear ranked;
    };
    std::uint64_t rankRevision_ = 1;
    mutable std::optional<RankingMemo> rankingMemo_;
    std::vector<runtime::Subscription> rankWatch_;
    std::vector<runtime::TaskHandle> jobs_;
    // Held shares whose send runs now.
    std::set<support::UUID> sharesInFlight_;
    bool stopped_ = false;
    std::uint64_t writeFailures_ = 0;
    std::vector<std::function<bool()>> takeBacks_;
};

} // namespace vennickapp
