#pragma once
// The recipe store: the recipes and the active one, kept in recipes.json, and the
// road between recipes and the features' live settings. Every feature registers a
// recipe surface; the store captures parts from the surfaces and applies parts to
// them. It runs on the main queue only, takes no locks and publishes its state.
//
// Writes come in two kinds:
//  - the plain write, inside an operation under the switch journal (below): the operation
//    publishes its change first and its one write of recipes.json goes out at its end;
//  - the strict write: the operation writes its candidate state first and publishes it only
//    when the write succeeded. Creating, deleting and every list edit write strictly and,
//    refused, say so with the store's notice, "Could not save the recipe.", leaving the list as
//    it was.
// Neither writes while the load outcome of recipes.json forbids it (the change then lives in
// memory, as the file is never written in that run). Each write of recipes.json counts up the
// file's sequence number.
//
// An operation that replaces live settings (a switch, a put-back, going back in a recipe's
// history, the save bar's undo of a copy) runs under the switch journal: before the first part
// goes on, recipes.json is brought up to the state in memory and the journal keeps that state,
// its sequence number and every part the operation writes as it stands; the operation's writes
// of recipes.json (plain and strict) become one write at its end, and the journal is deleted
// after it (a journal that cannot be deleted is older than the file by its sequence number, or is
// made so by writing the file once more). When the work answers that it failed, a part cannot be saved or that write
// fails, the parts and the state go back at once; when the app dies on the way, the next launch puts them back from the
// journal, but only while recipes.json still holds the journal's sequence number and state (a journal older than the
// file is stale and goes). When a part cannot even be put back, the store stays unsettled: the journal stays for the
// next launch, every later write first puts those parts back to the store's own values from before (whatever was done
// to them since: they carry another recipe's settings) and is refused while that fails. So the active recipe and the
// live settings always agree, or the store says they do not.

#include "QuendalKit/Recipes/PresetRecipeLink.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "Runtime/Published.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quendalkit {

using PartKeys = std::set<std::string>;

// Keeping the old parts: a recipe receiving `parts` at time `now` is left exactly
// as it was when `parts` equals its sections; otherwise its old sections become its
// one other version (saved at its old `updatedAt`, replaced at `now`, not newer),
// then it takes `parts` and `updatedAt` becomes `now`. Returns whether the parts changed.
bool keepOldParts(Recipe& recipe, PartMap parts, Date now);

// The keys of a part map.
PartKeys keysOf(const PartMap& parts);

class RecipeStore : public runtime::ObservableObject, public PresetRecipeLink {
  public:
    using Clock = std::function<Date()>;
    using Surfaces = std::map<std::string, std::shared_ptr<RecipeSurface>>;
    using Failures = std::vector<std::string>;

    struct SurfaceEntry {
        std::string key;
        std::string title;
        bool operator==(const SurfaceEntry&) const = default;
    };

    // The journal of a switch under way, beside recipes.json.
    static constexpr std::string_view kSwitchJournalName = "recipe-switch-in-progress.json";

    // Reported in place of every part whose key has no registered surface, once per call.
    static constexpr std::string_view kUnavailableSection = "an unavailable section";
    // Shown in place of a title where a part key has no registered surface.
    static constexpr std::string_view kOtherSettings = "Other settings";
    // The only failure of an apply that the save bar refused.
    static constexpr std::string_view kRefusedToReplace = "Could not save the current recipe.";
    // The notice of a create, delete or list edit that recipes.json could not take.
    static constexpr std::string_view kCouldNotSave = "Could not save the recipe.";

    // Loads recipes.json from `url`, or from the data folder when none is given. `now`
    // is the clock every date written into a recipe comes from; by default the runtime's.
    // Nothing is written and no callback is told.
    explicit RecipeStore(std::optional<std::filesystem::path> url = std::nullopt, Clock now = {});
    RecipeStore(const RecipeStore&) = delete;
    RecipeStore& operator=(const RecipeStore&) = delete;

    // Reads recipes.json again after a backup was restored; clears the open switch
    // question, the displaced recipe and the notice. Surfaces and callbacks stay.
    void reloadAfterBackup();

    const std::filesystem::path& url() const { return fileStore_.store.url(); }
    std::filesystem::path switchJournalURL() const { return url().parent_path() / kSwitchJournalName; }
    // At launch, once every surface is registered: a journal left by a switch that did not
    // finish puts its parts back on the surfaces and its state into recipes.json, then goes.
    // True when there was none, it was older than recipes.json, or it was put back; false (the
    // journal kept for the next launch, the store unsettled) when a part could not be saved. A
    // journal that cannot be read is set aside.
    bool recoverInterruptedSwitch();

    // ---- Surface registry ----

    // Keeps the surface under its recipe key; a later surface with the same key replaces it.
    void registerSurface(std::shared_ptr<RecipeSurface> surface);
    // The registered surfaces by part key.
    const Surfaces& surfaces() const { return surfaces_; }
    // (key, title) of every registered surface, ordered by title (plain text order).
    std::vector<SurfaceEntry> surfaceList() const;
    PartKeys surfaceKeys() const;
    // The surface's title, or "Other settings" when no surface has the key.
    std::string title(std::string_view partKey) const;

    // ---- Published state ----

    const std::vector<Recipe>& recipes() const { return recipes_.get(); }
    [[nodiscard]] runtime::Subscription subscribeRecipes(std::function<void(const std::vector<Recipe>&)> fn) {
        return recipes_.subscribe(std::move(fn));
    }
    const std::optional<UUID>& activeID() const { return activeID_.get(); }
    [[nodiscard]] runtime::Subscription subscribeActiveID(std::function<void(const std::optional<UUID>&)> fn) {
        return activeID_.subscribe(std::move(fn));
    }
    // The recipe a restore displaced from being active.
    const std::optional<UUID>& displacedRecipeID() const { return displacedRecipeID_.get(); }
    // One line for the user about the last apply; anyone may clear or replace it. `failure`
    // says the line tells of something that did not happen (it is drawn as a failure).
    const std::optional<std::string>& notice() const { return notice_.get(); }
    bool noticeIsFailure() const { return notice_.get() && noticeFailure_.get(); }
    void setNotice(std::optional<std::string> text, bool failure = false) {
        noticeOf_.reset();
        noticeCause_.reset();
        noticeFailure_.set(failure);
        notice_.set(std::move(text));
    }
    // Why a refusal in the notice happened, when a write failed on the way, in words for the line
    // under it ("The disk is full. Make room on it, then try again."); absent otherwise.
    const std::optional<std::string>& noticeCause() const { return noticeCause_; }
    // The open automatic-switch question.
    const std::optional<PendingSwitch>& pendingSwitch() const { return pendingSwitch_.get(); }
    [[nodiscard]] runtime::Subscription
    subscribePendingSwitch(std::function<void(const std::optional<PendingSwitch>&)> fn) {
        return pendingSwitch_.subscribe(std::move(fn));
    }
    // How recipes.json was read at creation or at the last reload; decides whether it may be written.
    const RecipeLoadOutcome& loadOutcome() const { return loadOutcome_.get(); }
    // Where that load kept recipes it could not read, while the person has not put its note away.
    std::optional<std::filesystem::path> setAsideNotice() const {
        const auto& o = loadOutcome_.get();
        if (o.kind != RecipeLoadOutcome::Kind::recovered || setAsideNoticeDismissed_.get()) return std::nullopt;
        return o.location;
    }
    void dismissSetAsideNotice() { setAsideNoticeDismissed_.setIfChanged(true); }

    // The first recipe with the id (a recipe value stands for its id).
    std::optional<Recipe> recipe(const UUID& id) const;
    std::optional<Recipe> recipe(const Recipe& value) const { return recipe(value.id); }
    // The first recipe whose id is the active id.
    std::optional<Recipe> active() const override;
    // The applied baseline: the parts captured from the live settings when the active
    // recipe was last applied or saved. `applied` and `activeBaseline` are one value.
    const PartMap& applied() const { return applied_; }
    const PartMap& activeBaseline() const { return applied_; }
    bool isCapturing() const { return capturing_ > 0; }
    bool isReplacingSettings() const { return replacing_; }
    // A switch was taken back but some of its parts could not be put back yet (see the top of
    // this file); writes are refused until they are.
    bool isUnsettled() const { return unsettled_.has_value(); }
    // Those parts, with the values the store puts back (its own, from before the switch); empty
    // when settled.
    const PartMap& unsettledParts() const;
    // Tries now to put those parts back, as the replacement of live settings it is (the save bar
    // takes its checkpoint again), and writes recipes.json when a plain write of it failed; true
    // once nothing is left to put back or to write.
    bool settlePending();
    // What a new recipe refused while parts are not put back says: kCouldNotSave, then which parts
    // still hold another recipe's settings ("Could not save the recipe. Audio is not put back to
    // Desk’s settings yet.").
    std::string notPutBackRefusal() const;
    // True from a failed write of recipes.json or of the journal, and while unsettled, until a
    // write lands with the store settled. Published.
    bool writesFailing() const { return writesFailing_.get(); }
    [[nodiscard]] runtime::Subscription subscribeWritesFailing(std::function<void(const bool&)> fn) {
        return writesFailing_.subscribe(std::move(fn));
    }
    // Counts the writes that failed (recipes.json, the journal, a part's own file): a caller that
    // compares it before and after an operation tells a write that failed from a refusal.
    std::uint64_t writeFailures() const { return writeFailures_; }
    // The last write that failed, with what it wrote in words ("the recipes file", "the keys and
    // mouse settings"); absent once a write lands with the store settled, as writesFailing.
    struct WriteProblem {
        support::WriteFailure failure;
        std::string file;
        bool operator==(const WriteProblem&) const = default;
    };
    const std::optional<WriteProblem>& lastWriteProblem() const { return writeProblem_; }
    // The last failed write's cause in words (support::describe); absent as lastWriteProblem.
    std::optional<std::string> writeFailureCause() const;
    // Words for recipes.json in what a person reads.
    static constexpr std::string_view kRecipesFileWords = "the recipes file";
    // The number recipes.json's last write carried (absent for a file never written with one).
    const std::optional<std::int64_t>& sequence() const { return sequence_; }

    // ---- Callbacks the application installs ----

    // Told after each change to the recipes or the active recipe, once it has gone through the write.
    std::function<void()> onChange;
    // Told once for each applied recipe: (recipe, automatic, had an active recipe before).
    std::function<void(const Recipe&, bool automatic, bool hadActiveRecipe)> onApplyRecipe;
    // Asked before live settings are replaced; false refuses.
    std::function<bool()> beforeReplacingSettings;
    // Told after live settings were replaced, also when the work failed.
    std::function<void()> afterReplacingSettings;
    // Automatic switching: the edited parts the active recipe does not hold, the parts
    // protected since start-up, and adding parts to the active recipe.
    std::function<PartKeys()> unaddedParts;
    std::function<bool(const PartKeys&)> addParts;
    std::function<PartKeys()> protectedStartupParts;

    // ---- Capture and apply ----

    // Runs `work` with isReplacingSettings set, between the before and after callbacks.
    // False (the work not run) when the before callback refuses. A nested call runs the
    // work directly. An exception from the work resets the flag, tells the after
    // callback and passes on to the caller.
    bool replaceLiveSettings(const std::function<void()>& work);
    // Each key's part from its surface: the full capture when `sync`, else the live one.
    // Keys without a surface and surfaces giving nothing are left out.
    PartMap snapshot(const PartKeys& keys, bool sync);
    // Applies the parts to their surfaces; the titles of what failed, in part-key order,
    // "an unavailable section" at most once. Changes nothing else.
    Failures restore(PartMap parts);
    // Runs `work`, which changes the live settings of `keys` and may write recipes.json, under
    // the switch journal. False, with the parts and the store as they were, when the journal
    // could not be written, `work` answered false, a part could not be saved or the closing
    // write failed. Nested in another journaled change, the work runs directly (its answer is
    // the result, and the outer change decides).
    bool journaledChange(const PartKeys& keys, const std::function<bool()>& work);
    // Applies the recipe, makes it active, captures its baseline, sets the notice and
    // writes. The titles of what failed; empty also when no recipe has the id.
    Failures apply(const UUID& id, bool automatic = false);
    Failures apply(const Recipe& value, bool automatic = false) { return apply(value.id, automatic); }

    // ---- Saving and creating ----

    // Captures the parts of `includes`, appends a new recipe with them and makes it active. Parts
    // a taken-back switch left unsettled are put back first, so that the capture is of the
    // settings in use; none when they cannot be (the notice says which). Written strictly: none
    // (the list and the active recipe as they were, the notice saying so) when recipes.json could
    // not take it.
    std::optional<Recipe> create(std::string name, std::string symbol, const PartKeys& includes,
                                 std::vector<DeviceSignature> devices = {}, bool autoApply = false);
    // Recaptures the recipe's parts (and `including`) into it, replacing its gear when
    // `devices` is given. True when its parts changed; false also when nothing was stored.
    bool save(const UUID& id, std::optional<std::vector<DeviceSignature>> devices = std::nullopt,
              const PartKeys& including = {});
    // The save bar's write of `sections` into the active recipe, with `baseline` as the
    // new applied baseline. With `keepingPrevious` the recipe's other version stays the
    // one it had before this call.
    bool saveSections(PartMap sections, PartMap baseline, bool keepingPrevious);
    // A name no recipe has: the recipe's name (or "Recipe"), numbered when taken.
    std::string suggestedCopyName(const UUID& id) const;
    // Captures the live settings into a new recipe placed after its source (at the end
    // without one) and makes it active. With `restoringOriginal` naming the source, the
    // source takes back that state's parts, other version and `updatedAt`. As `create`, it puts
    // unsettled parts back before the capture, and makes nothing when they cannot be.
    std::optional<Recipe> saveAsNew(std::optional<UUID> from, std::string name, const PartKeys& including = {},
                                    std::vector<DeviceSignature> devices = {},
                                    const std::optional<Recipe>& restoringOriginal = std::nullopt);
    // Applies the recipe's stored parts again without changing the active recipe.
    Failures putBack(const UUID& id);
    // Removes the recipe and every reference to it. Written strictly: false (nothing changed, the
    // notice saying so) when recipes.json could not take it; true also when no recipe has the id.
    bool deleteRecipe(const UUID& id);
    // The active recipe's parts whose live settings differ from the baseline, ordered
    // by title, then key. `live` defaults to a full capture of the recipe's keys.
    std::vector<std::string> changedParts(const std::optional<PartMap>& live = std::nullopt);
    std::vector<std::string> changedPartTitles(const std::optional<PartMap>& live = std::nullopt);
    bool isModified(const UUID& id);
    // A full capture of the active recipe's keys; absent when none is active.
    std::optional<PartMap> liveSnapshot();

    // ---- List edits: no settings applied, no versions or dates touched, no onChange ----
    // Each is written strictly: false, with the list as it was and the notice saying so, when
    // recipes.json could not take it; false without a word when no recipe has the id.

    bool rename(const UUID& id, std::string name, std::optional<std::string> symbol = std::nullopt);
    bool setAutoApply(const UUID& id, bool autoApply);
    bool setDevices(const UUID& id, std::vector<DeviceSignature> devices);
    // Ties an input source to the recipe, or unties it when `sourceID` is absent. Does
    // nothing at all while recipes.json may not be written.
    bool setInputSource(const UUID& id, std::optional<std::string> sourceID, std::optional<std::string> name);
    // Moves the recipes at `from` so that they stand before the recipe that stood at
    // `to` (a destination past the end means the end). Positions outside the list: nothing happens.
    bool move(const std::set<std::size_t>& from, std::size_t to);

    // ---- Taken recipes ----

    // Appends the recipe as given, with auto-apply off and both dates now; neither
    // applied nor made active. Writes first and publishes after: the stored copy, or none
    // (nothing changed) when recipes.json may not or could not be written.
    std::optional<Recipe> addTaken(Recipe recipe);
    // Replaces the stored recipe with the same id by `recipe`, whole (dates included);
    // the baseline stays. False when no recipe has the id or the write failed.
    bool replaceTaken(const Recipe& recipe);
    // Removes a recipe as deleteRecipe does, leaving the notice to the take that asks: false
    // (nothing changed) when recipes.json could not take it. Taking a take back goes through here.
    bool removeTaken(const UUID& id);
    // Puts a recipe back as it was before a change: while its parts are still `expected`, it
    // takes `asItWas`'s parts, other version and date (its other fields stay); when it is the
    // active recipe, `baseline` becomes the applied baseline. Written first; false when it
    // changed since, or recipes.json could not take it.
    bool revertRecipe(const Recipe& asItWas, const PartMap& expected,
                      const std::optional<PartMap>& baseline = std::nullopt);
    // Sets (or, with `data` absent, removes) one part of a recipe that is not active,
    // when that part still holds `expected` (both absent counts as equal).
    bool saveInactiveSection(std::optional<Data> data, const std::string& key, const UUID& recipeID,
                             const std::optional<Data>& expected);
    // Whether a taken recipe differs from the author's fitted parts, or, while active,
    // its live settings differ from its baseline. False without an author's original.
    bool hasChangedTakenCopy(const UUID& id);
    // Every part replaced by its surface's canonical form; keys without a surface unchanged.
    PartMap canonicalSnapshot(const PartMap& parts) const;
    // Undoes a take: runs `beforeRestore`, puts `parts` back, removes the taken recipe
    // and displaces the active recipe when the live settings now match neither its
    // parts nor its baseline. With no recipe left active, `reactivating` (the recipe that
    // was active before the take) becomes active again when the live settings of all its
    // parts equal its stored parts. Failures go to the notice. False when the save bar
    // refused or the change could not be written (then nothing changed).
    bool restoreBeforeTake(const PartMap& parts, std::optional<UUID> removing,
                           const std::function<void()>& beforeRestore = {},
                           std::optional<UUID> reactivating = std::nullopt);

    // ---- Preset link (see PresetRecipeLink.h) ----

    std::optional<PresetRecipeEdit> presetSave(const Recipe& recipe, const std::optional<std::string>& part,
                                               const PartMerge& merge) override;
    std::optional<PresetRecipeEdit> presetUndo(const PresetRecipeEdit& edit) override;
    bool hasPresetVersion(const Recipe& version) const override;
    bool commitPresetEdit(const PresetRecipeEdit& edit, bool apply,
                          const std::optional<PartMap>& baseline = std::nullopt) override;

    // ---- History: one other version, and the author's original ----

    bool canGoBack(const UUID& id) const;
    // Exchanges the recipe's parts with its other version (a second call goes forward
    // again) and applies them when the recipe is active. Absent when nothing happened;
    // otherwise the titles of the parts that failed to apply.
    std::optional<Failures> goBack(const UUID& id);
    // The recipe with its two versions exchanged; absent without an other version.
    std::optional<Recipe> swappedVersion(const Recipe& recipe) const;
    bool canGoToAuthorsOriginal(const UUID& id) const;
    // Puts the author's fitted parts into the recipe, keeping the user's parts as the
    // other version (marked newer); applies them when the recipe is active.
    std::optional<Failures> goToAuthorsOriginal(const UUID& id);

    // ---- Automatic switching by connected gear ----

    // The complete auto-apply recipe with the most devices (earlier in the list on a
    // tie), unless it is already active.
    std::optional<Recipe> autoApplyCandidate(const std::vector<DeviceSignature>& connected) const;
    // What should happen now; asks the save bar's hooks but changes nothing.
    AutoSwitchDecision autoSwitchDecision(const std::vector<DeviceSignature>& connected);
    // Decides and acts: switches at once, or publishes or clears the question.
    AutoSwitchDecision considerAutoSwitch(const std::vector<DeviceSignature>& connected);
    // Carries out the user's answer to the published question.
    void resolveSwitch(AutoSwitchChoice choice);
    // Every recipe, best gear match first (complete 2, partial in [0, 1), none 0); stable.
    std::vector<Recipe> ranked(const std::vector<DeviceSignature>& connected) const;

  private:
    friend struct RecipeStoreTestAccess;

    // The parts with unsaved edits that switching from `leaving` to `candidate` would overwrite.
    PartKeys draftSectionsOverwritten(const Recipe& candidate, const Recipe& leaving);
    // The guard of the history operations: on the active recipe (outside a replacement)
    // asks `can` first and the save bar next; otherwise runs `work` directly.
    std::optional<Failures> guardedHistory(const UUID& id, bool can,
                                           const std::function<std::optional<Failures>()>& work);
    // Steps shared by the history operations: `change` gives the recipe's new version (none:
    // nothing happens); it replaces the stored one, its parts go on when it is active and the
    // baseline is captured again, all under the switch journal. The refusal when that failed.
    std::optional<Failures> changeHistory(const UUID& id,
                                          const std::function<std::optional<Recipe>(const Recipe&)>& change);
    bool commitPresetEditNow(const PresetRecipeEdit& edit, bool apply, const std::optional<PartMap>& baseline);
    // Runs `work`, which puts the parts of `keys` on their surfaces, under the switch journal
    // (see the top of this file). False when the journal could not be written, the work answered
    // false, a part could not be saved or the closing write of recipes.json failed; everything is
    // then as it was before. Nested calls run the work directly and give its answer.
    // The parts are kept as their full capture, or, without `fullCapture`, as their live one.
    bool journaled(const PartKeys& keys, const std::function<bool()>& work, bool fullCapture = true);
    // Retries putting back the parts a taken-back switch left, to the store's values from before
    // (a part changed since carries the other recipe's settings all the same); true once none is
    // left (the journal then goes).
    bool settle();
    // settle(), as the replacement of live settings it is (observers ignore what it puts back and
    // the after callback is told), before a capture that must see the settings in use.
    bool settleBeforeCapture();
    // A refusal the store put up ("Could not save the recipe.", "Could not save the current
    // recipe.") goes once a later change of the list or the active recipe lands.
    void clearRefusal();
    // Makes the store unsettled with the parts restore could not save (`notSaved_`), to be put
    // back to their values in `before`.
    void holdUnsettled(const PartMap& before);
    // The journal goes; when it cannot be deleted, recipes.json is written again so that its
    // sequence number tells the next launch the journal is older.
    void dropJournal();

    const Recipe* find(const UUID& id) const;
    std::optional<std::size_t> indexOf(const UUID& id) const;
    std::shared_ptr<RecipeSurface> surface(std::string_view key) const;
    Data canonical(const std::string& key, const Data& data) const;

    // Applies one recipe's parts, as `restore` does.
    Failures applySections(const Recipe& recipe);
    // Puts the live settings in the recipe `id`'s hands, as one journaled change: `work` does it
    // (looked up again, as replacing the live settings may save first) and gives its failures; a
    // change refused on the way fails with kRefusedToReplace and runs `refused`.
    Failures switchLive(const UUID& id, const std::function<Failures(const Recipe&)>& work,
                        const std::function<void()>& refused = {});
    // After a recipe left the list: the active id and baseline (when it was active), the
    // displaced recipe and a switch question that name it go too.
    void forgetDeleted(const UUID& id, bool wasActive);
    // Changes one recipe of the list and commits it (commitList); false when no recipe has the
    // id or the write was refused.
    bool edit(const UUID& id, const std::function<void(Recipe&)>& change);
    void setState(RecipeFileStore::Loaded loaded);
    void tellChange();
    void tellAfterReplacing();

    RecipeFile fileOf(std::vector<Recipe> recipes, std::optional<UUID> activeID, PartMap appliedSections) const;
    // Publish first, write afterwards, failure unreported (the file is behind until the next
    // successful write); skipped, with the refusal as the notice, while the store is unsettled.
    // Inside a journaled operation it waits for the operation's closing write.
    void writePlain();
    // Writes the candidate; false (and nothing written) when the file may not be written or the
    // save failed. Inside a journaled operation it is the operation's closing write that lands
    // the candidate (which the caller publishes) or takes everything back.
    bool writeStrict(const RecipeFile& candidate);
    // A strict write of a create, delete or list edit: while the file may not be written the
    // change lives in memory alone (true); otherwise refused with the notice when it failed.
    bool writeOrRefuse(const RecipeFile& candidate);
    // The list edit published once written (writeOrRefuse), with the active recipe and baseline.
    bool commitList(std::vector<Recipe> list);
    // The one place recipes.json is saved: the next sequence number goes with it.
    bool saveFile(RecipeFile file);
    // Notes a failed write (counted, published as writes failing), with its cause when known.
    void noteFailedWrite(std::optional<WriteProblem> problem = std::nullopt);
    // Puts up a refusal as the notice; its cause goes with it when a write failed since
    // `failuresBefore` (writeFailures() when the operation began).
    void refuse(std::string text, std::uint64_t failuresBefore);

    RecipeFileStore fileStore_;
    Clock now_;
    Surfaces surfaces_;

    runtime::Published<std::vector<Recipe>> recipes_{this, {}};
    runtime::Published<std::optional<UUID>> activeID_{this, std::nullopt};
    runtime::Published<std::optional<UUID>> displacedRecipeID_{this, std::nullopt};
    runtime::Published<std::optional<std::string>> notice_{this, std::nullopt};
    runtime::Published<bool> noticeFailure_{this, false};
    // The recipe an apply's notice tells of; the notice goes once another one is active.
    std::optional<UUID> noticeOf_;
    runtime::Published<std::optional<PendingSwitch>> pendingSwitch_{this, std::nullopt};
    runtime::Published<RecipeLoadOutcome> loadOutcome_{this, RecipeLoadOutcome::fresh()};
    runtime::Published<bool> setAsideNoticeDismissed_{this, false};
    PartMap applied_;

    int capturing_ = 0;
    bool replacing_ = false;
    // Inside a journaled operation: writes and change calls wait for its end.
    int journaling_ = 0;
    bool deferredWrite_ = false;
    bool deferredTell_ = false;
    // The parts whose surface could not save what restore gave it, since last cleared.
    PartKeys notSaved_;
    // recipes.json is older than the state in memory (a plain write failed or was skipped).
    bool fileBehind_ = false;
    // What a taken-back switch could not put back: the parts, with the values they go back to.
    std::optional<PartMap> unsettled_;
    runtime::Published<bool> writesFailing_{this, false};
    std::uint64_t writeFailures_ = 0;
    std::optional<WriteProblem> writeProblem_;
    std::optional<std::string> noticeCause_;
    std::optional<std::int64_t> sequence_;
};

} // namespace quendalkit
