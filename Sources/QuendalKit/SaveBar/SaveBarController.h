#pragma once
// The object behind the save bar. It keeps a checkpoint of the live settings, notices
// which tracked sections the user edited since then, saves those edits into the active
// recipe 2.0 s after the last change, shows a short confirmation, and offers the
// per-section actions of the changes list: keep a part in the recipe, put a section
// back, copy a section in (the last two leave an Undo on their banner).
//
// Main queue only. It installs five hooks on the recipe store when made; the hooks and
// every piece of delayed work hold the controller weakly. The store must outlive it.

#include "QuendalKit/Recipes/RecipeScheduler.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarDraft.h"
#include "QuendalKit/SaveBar/SaveBarSection.h"
#include "Runtime/Published.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quendalkit {

class SaveBarController : public runtime::ObservableObject, public std::enable_shared_from_this<SaveBarController> {
  public:
    static constexpr double kSaveDelay = 2.0;          // seconds after the last change
    static constexpr double kConfirmationExpiry = 4.0; // seconds a "Saved to" banner stays
    static constexpr std::string_view kCouldNotUndo = "Could not undo the changes.";
    // Why a copy's "Put back" refused on purpose (the section changed since), and what still works.
    static std::string copyChangedSinceText(const std::string& sectionTitle);

    struct Confirmation {
        UUID id;
        std::string message;
        bool canUndo = false;
        std::string undoTitle;
        bool operator==(const Confirmation&) const = default;
    };

    using Undo = std::function<bool()>;
    // Gets the current blob of a part and gives back the new blob, or nothing to give up.
    using Replacing = std::function<std::optional<Data>(const Data& current)>;

    // Makes the controller (not started) and installs its hooks on `store`. Without a
    // scheduler a main-queue scheduler is used; without a draft location, the data
    // folder's save-draft.json.
    static std::shared_ptr<SaveBarController> make(RecipeStore& store,
                                                   std::shared_ptr<RecipeScheduler> scheduler = nullptr,
                                                   std::optional<std::filesystem::path> draftURL = std::nullopt);
    ~SaveBarController() override;
    SaveBarController(const SaveBarController&) = delete;
    SaveBarController& operator=(const SaveBarController&) = delete;

    RecipeStore& store() const { return store_; }

    // ---- Published state ----

    // Sections whose fingerprint differs between the checkpoint and the last live look, in section order.
    const std::vector<std::string>& changedSections() const { return changedSections_.get(); }
    const std::optional<Confirmation>& confirmation() const { return confirmation_.get(); }
    bool pending() const { return pending_.get(); }
    bool saveFailed() const { return saveFailed_.get(); }
    // Parts that already differed from their baseline at start: shown, never saved automatically.
    // The parts a taken-back switch could not put back (the store's unsettled parts) are held
    // among them, measured from the store's values, until the store has put them back.
    const std::set<std::string>& startupParts() const { return startupParts_.get(); }
    const std::optional<std::string>& problem() const { return problem_.get(); }
    void setProblem(std::optional<std::string> text) { problem_.set(std::move(text)); }

    // ---- Derived lists ----

    // The given sections, or one whole-part section per registered surface (by title).
    std::vector<SaveBarSection> sections() const;
    std::vector<SaveBarSection> editedSections() const;
    // Edited sections whose part the active recipe lacks (all of them with no recipe active).
    std::vector<SaveBarSection> unaddedSections() const;
    // Edited sections the active recipe holds that are not startup parts.
    std::vector<SaveBarSection> savedEditedSections() const;
    bool hasSavedChanges() const;
    std::vector<std::string> changedTitles() const;

    // ---- Tracking ----

    void start(std::vector<SaveBarSection> sections);
    // A look at the live settings from outside (the shell's watch, backups): tracks what changed
    // since the last look; only a real change takes the banner away.
    void settingsDidChange();
    // The end of an editing visit: saved edits stop showing as changed.
    void noteLeaving();
    void resetCheckpoint();
    void dismissConfirmation();

    // ---- Saving ----

    bool save();
    // True when nothing is left unsaved.
    bool flush();
    // Run first by every flush: brings into the live settings what they only hold once asked
    // (an open effect editor's edits), so that what is flushed is what plays.
    std::function<void()> beforeFlush;
    bool keepPart(const std::string& part);
    bool keepParts(const PartKeys& parts);
    // Accepts the saved edits as the new checkpoint.
    bool keepChanges();
    // Runs the current banner's Undo. One that fails because a write failed changed nothing: the
    // banner and its Undo stay to try again, and the problem says what failed.
    bool undoSave();
    bool saveAsNew(std::string name, std::vector<DeviceSignature> devices);
    // `write` runs at once and gives back how to undo it, or nothing when it failed.
    bool savePreset(const std::string& name, bool expires, const std::function<std::optional<Undo>()>& write);

    // ---- Put back and copy ----

    // Puts the edited section back to its checkpoint and saves what that leaves, under the store's
    // journal: the live section and the recipe change together or not at all.
    void putBack(const std::string& sectionID);
    bool copySection(const std::string& sectionID, const std::optional<UUID>& expectedRecipe,
                     const Replacing& replacing);
    bool copySection(const SaveBarSection& section, const std::optional<UUID>& expectedRecipe,
                     const Replacing& replacing);

    // For tests and diagnostics: what the controller measures against.
    const PartMap& checkpoint() const { return checkpoint_; }
    const PartMap& lastLive() const { return lastLive_; }
    const std::set<std::string>& edits() const { return edits_; }
    const PartKeys& explicitParts() const { return explicitParts_; }
    bool versionTaken() const { return versionTaken_; }

  private:
    SaveBarController(RecipeStore& store, std::shared_ptr<RecipeScheduler> scheduler, std::filesystem::path draftURL);
    void installHooks();
    // Tracks the live settings; `dismissAlways` (the controller's own actions) takes the banner
    // away even when nothing changed.
    void track(bool dismissAlways);

    std::vector<SaveBarSection> differences(const PartMap& older, const PartMap& newer) const;
    // The store's canonical forms, remembered for the last few blobs of each part: every
    // tracked change compares the same checkpoint and last live blobs again.
    PartMap canonical(const PartMap& parts) const;
    void refreshRows();
    PartMap liveSnapshot();
    void delayedSave();
    // `adding` by value: callers pass the kept parts, which the write clears.
    bool write(PartKeys adding);
    void confirm(std::string message, std::string undoTitle, std::optional<Undo> undo, bool expires);
    void cancelPendingSave();

    std::optional<Data> fingerprint(const SaveBarSection& section, const Data& part) const;
    bool setSection(const SaveBarSection& section, const Data& from);
    // What tracking has noted since the checkpoint, kept to be put back when a journaled change
    // that moved it went back.
    struct Marks {
        std::set<std::string> edits;
        PartKeys explicitParts;
        bool versionTaken = false;
        std::set<std::string> startup;
        PartMap lastLive;
        bool saveFailed = false;
    };
    Marks marks() const;
    // `from` set into the section and the edits that leaves saved (`before` and `after` run around
    // the set), all under the store's journal. False with everything as it was; the problem then
    // says why.
    bool setAndSave(const SaveBarSection& section, const Data& from, const std::function<void()>& before,
                    const std::function<void()>& after);
    void scheduleExpiry();
    // The store's unsettled parts held as startup parts, measured from the store's values.
    void holdUnsettledParts();
    bool saveCopy(const SaveBarSection& section, const Data& live, const std::optional<Recipe>& recipe,
                  const PartMap& baseline);

    RecipeStore& store_;
    std::shared_ptr<RecipeScheduler> scheduler_;
    SaveBarDraftStore drafts_;

    runtime::Published<std::vector<std::string>> changedSections_{this, {}};
    runtime::Published<std::optional<Confirmation>> confirmation_{this, std::nullopt};
    runtime::Published<bool> pending_{this, false};
    runtime::Published<bool> saveFailed_{this, false};
    runtime::Published<std::set<std::string>> startupParts_{this, {}};
    runtime::Published<std::optional<std::string>> problem_{this, std::nullopt};

    std::vector<SaveBarSection> definitions_;
    PartMap lastLive_;
    PartMap checkpoint_;
    std::optional<Recipe> checkpointRecipe_;
    bool versionTaken_ = false;
    std::set<std::string> edits_;
    PartKeys explicitParts_;
    bool hasStarted_ = false;
    RecipeScheduler::Cancel cancelSave_;
    RecipeScheduler::Cancel cancelConfirmation_;
    std::optional<Undo> undo_;
    // Set by an undo that refuses on purpose (nothing failed): the sentence undoSave() shows.
    std::optional<std::string> undoRefusal_;
    bool confirmationExpires_ = false;

    static constexpr std::size_t kCanonicalMemo = 6; // blobs remembered per part
    mutable std::map<std::string, std::vector<std::pair<Data, Data>>> canonicalMemo_;
};

} // namespace quendalkit
