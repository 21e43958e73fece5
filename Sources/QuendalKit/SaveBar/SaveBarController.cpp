// The save bar controller: its creation and hooks into the recipe store, the derived section
// lists, comparing parts, and the checkpoints it tracks the live settings against. Saving and
// putting back or copying a section stand in SaveBarControllerSaving.cpp and SaveBarControllerCopy.cpp.
#include "QuendalKit/SaveBar/SaveBarController.h"

#include "QuendalKit/SaveBar/SaveBarControllerParts.h"

#include <algorithm>
#include <utility>

namespace quendalkit {

// ---- Creation ----

std::shared_ptr<SaveBarController> SaveBarController::make(RecipeStore& store,
                                                           std::shared_ptr<RecipeScheduler> scheduler,
                                                           std::optional<std::filesystem::path> draftURL) {
    if (!scheduler) scheduler = std::make_shared<MainQueueScheduler>();
    std::shared_ptr<SaveBarController> made(
        new SaveBarController(store, std::move(scheduler), draftURL ? std::move(*draftURL) : defaultSaveDraftURL()));
    // Has to wait until the shared pointer exists, because weak_from_this yields nothing usable
    // inside the constructor.
    made->installHooks();
    return made;
}

SaveBarController::SaveBarController(RecipeStore& store, std::shared_ptr<RecipeScheduler> scheduler,
                                     std::filesystem::path draftURL)
    : store_(store), scheduler_(std::move(scheduler)), drafts_(std::move(draftURL)) {}

// Only the timers are cancelled. The hooks stay in the store, which is harmless to them as they
// hold weak pointers.
SaveBarController::~SaveBarController() {
    if (cancelSave_) cancelSave_();
    if (cancelConfirmation_) cancelConfirmation_();
}

void SaveBarController::installHooks() {
    // A strong pointer in these hooks would let the store keep the controller alive. Once the
    // controller is gone, a replacement is allowed to go ahead, adding parts reports false, and
    // the part sets are empty.
    std::weak_ptr<SaveBarController> weak = weak_from_this();
    store_.beforeReplacingSettings = [weak] {
        auto self = weak.lock();
        return self ? self->flush() : true;
    };
    store_.afterReplacingSettings = [weak] {
        if (auto self = weak.lock()) self->resetCheckpoint();
    };
    store_.unaddedParts = [weak] {
        PartKeys parts;
        auto self = weak.lock();
        if (!self) return parts;
        // Looks at the live settings first, so the answer includes changes nobody has reported
        // yet. Passing true also takes down the confirmation banner.
        self->track(true);
        for (const auto& s : self->unaddedSections()) parts.insert(s.recipePart);
        return parts;
    };
    store_.addParts = [weak](const PartKeys& parts) {
        auto self = weak.lock();
        return self ? self->keepParts(parts) : false;
    };
    store_.protectedStartupParts = [weak] {
        auto self = weak.lock();
        return self ? PartKeys(self->startupParts().begin(), self->startupParts().end()) : PartKeys{};
    };
}

// ---- Derived lists ----

std::vector<SaveBarSection> SaveBarController::sections() const {
    // Without given definitions each registered surface becomes one section, named by its own key
    // and title.
    if (!definitions_.empty()) return definitions_;
    std::vector<SaveBarSection> plain;
    for (const auto& entry : store_.surfaceList()) plain.emplace_back(entry.key, entry.title);
    return plain;
}

std::vector<SaveBarSection> SaveBarController::editedSections() const {
    // Walks the sections and not the changed ids, so the result has the order in which the
    // sections are defined.
    std::vector<SaveBarSection> out;
    const auto& changed = changedSections();
    for (auto& s : sections())
        if (std::find(changed.begin(), changed.end(), s.id) != changed.end()) out.push_back(std::move(s));
    return out;
}

std::vector<SaveBarSection> SaveBarController::unaddedSections() const {
    auto edited = editedSections();
    auto active = store_.active();
    if (!active) return edited;
    // What remains are changes to parts the active recipe does not hold, which track never queues
    // for saving by itself.
    std::erase_if(edited, [&](const SaveBarSection& s) { return active->sections.contains(s.recipePart); });
    return edited;
}

std::vector<SaveBarSection> SaveBarController::savedEditedSections() const {
    auto active = store_.active();
    if (!active) return {};
    auto edited = editedSections();
    std::erase_if(edited, [&](const SaveBarSection& s) {
        // Startup parts are left out because their live value differs from the baseline without
        // having been saved.
        return !active->sections.contains(s.recipePart) || startupParts().contains(s.recipePart);
    });
    return edited;
}

bool SaveBarController::hasSavedChanges() const {
    // True only at rest: nothing waits to be saved, the last save did not fail, and at least one
    // edited section belongs to the recipe.
    return !pending() && !saveFailed() && !savedEditedSections().empty();
}

std::vector<std::string> SaveBarController::changedTitles() const {
    std::vector<std::string> titles;
    for (const auto& s : editedSections()) titles.push_back(s.title);
    return titles;
}

// ---- Comparing ----

PartMap SaveBarController::canonical(const PartMap& parts) const {
    PartMap out;
    for (const auto& [key, data] : parts) {
        // Each key has a short list of raw values and their canonical forms, newest use first, so
        // that repeated looks at unchanged settings do not canonicalise them again.
        auto& memo = canonicalMemo_[key];
        auto hit = std::find_if(memo.begin(), memo.end(), [&](const auto& e) { return e.first == data; });
        if (hit == memo.end()) {
            PartMap one = store_.canonicalSnapshot(PartMap{{key, data}});
            // A full list drops its last entry, the one unused for longest. The iterator is set
            // anew after the insertion, which invalidates it.
            if (memo.size() == kCanonicalMemo) memo.pop_back();
            memo.emplace(memo.begin(), data, one.begin()->second);
            hit = memo.begin();
        } else if (hit != memo.begin()) {
            std::rotate(memo.begin(), hit, hit + 1); // most recently used first
            hit = memo.begin();
        }
        out.emplace_hint(out.end(), key, hit->second);
    }
    return out;
}

std::vector<SaveBarSection> SaveBarController::differences(const PartMap& older, const PartMap& newer) const {
    PartMap a = canonical(older);
    PartMap b = canonical(newer);
    std::vector<SaveBarSection> out;
    for (auto& s : sections()) {
        const Data* pa = savebarparts::find(a, s.recipePart);
        const Data* pb = savebarparts::find(b, s.recipePart);
        // A part missing on either side, or one that gives no fingerprint, is no difference: a
        // section is reported only when both values can be compared.
        if (!pa || !pb) continue;
        auto fa = s.fingerprint(*pa);
        auto fb = s.fingerprint(*pb);
        if (!fa || !fb) continue;
        // Several sections can share one part, so fingerprints are compared and not whole parts; a
        // change then marks only the sections it touches.
        if (*fa != *fb) out.push_back(std::move(s));
    }
    return out;
}

std::optional<Data> SaveBarController::fingerprint(const SaveBarSection& section, const Data& part) const {
    PartMap canon = store_.canonicalSnapshot(PartMap{{section.recipePart, part}});
    const Data* c = savebarparts::find(canon, section.recipePart);
    if (!c) return std::nullopt;
    return section.fingerprint(*c);
}

PartMap SaveBarController::liveSnapshot() { return store_.snapshot(store_.surfaceKeys(), false); }

void SaveBarController::refreshRows() {
    std::vector<std::string> ids;
    // With no active recipe there is nothing to have drifted from, so the list of changed sections
    // is emptied.
    if (store_.activeID()) {
        for (const auto& s : differences(checkpoint_, lastLive_)) ids.push_back(s.id);
    }
    changedSections_.setIfChanged(std::move(ids));
}

// ---- Checkpoints ----

void SaveBarController::cancelPendingSave() {
    // The member is cleared before the call, so a cancel function runs once at most and an empty
    // one is skipped.
    if (auto cancel = std::exchange(cancelSave_, nullptr)) cancel();
}

void SaveBarController::dismissConfirmation() {
    if (auto cancel = std::exchange(cancelConfirmation_, nullptr)) cancel();
    // The undo goes together with the banner that offers it.
    undo_.reset();
    confirmation_.setIfChanged(std::nullopt);
}

void SaveBarController::resetCheckpoint() {
    // Timers go first, so a save planned for the old state cannot run against the new checkpoint.
    cancelPendingSave();
    dismissConfirmation();
    canonicalMemo_.clear(); // surfaces may have been registered since
    hasStarted_ = true;
    PartMap live = liveSnapshot();
    // Last seen and checkpoint start out equal, which is why the changed list can be emptied
    // without comparing.
    lastLive_ = live;
    checkpoint_ = std::move(live);
    checkpointRecipe_ = store_.active();
    versionTaken_ = false;
    edits_.clear();
    explicitParts_.clear();
    pending_.setIfChanged(false);
    saveFailed_.setIfChanged(false);
    startupParts_.setIfChanged({});
    changedSections_.setIfChanged({});
    // Parts the store has not settled are the exception to the clean start: their checkpoint is
    // replaced and the rows are worked out again.
    if (!store_.unsettledParts().empty()) {
        holdUnsettledParts();
        refreshRows();
    }
}

void SaveBarController::holdUnsettledParts() {
    const PartMap& held = store_.unsettledParts();
    if (held.empty()) return;
    // The live value there is another recipe's: the checkpoint is the store's own value, so the
    // part shows as changed, and it is protected from saving until the store puts it back.
    std::set<std::string> startup = startupParts();
    for (const auto& [key, value] : held) {
        checkpoint_[key] = value;
        startup.insert(key);
    }
    startupParts_.setIfChanged(std::move(startup));
}

void SaveBarController::start(std::vector<SaveBarSection> given) {
    // New definitions are taken over even after the start; the rest of the method runs once.
    if (!given.empty()) definitions_ = std::move(given);
    if (hasStarted_) return;
    resetCheckpoint();
    if (!store_.activeID()) return;

    // Baseline is what the settings should be by the store's account, which may differ from what
    // is live at launch.
    PartMap baseline = store_.applied();
    if (auto draft = drafts_.load(std::nullopt)) {
        // A draft made for another recipe, or for none, adds nothing to the baseline.
        if (draft->recipeID && draft->recipeID == store_.activeID()) {
            // The store's applied value wins where both hold a part.
            for (const auto& [key, data] : draft->baseline) baseline.emplace(key, data);
        }
        // The draft is consumed whether it matched or not; a failed write leaves it for next time.
        (void)drafts_.save(std::nullopt);
    }

    std::set<std::string> startup;
    // Finds parts that already differ when tracking begins. If the baseline holds A and B is live,
    // the part becomes a startup part and its checkpoint goes back to A, so the difference shows
    // as a row but is not saved as an edit.
    for (const auto& s : differences(baseline, lastLive_)) {
        const Data* live = savebarparts::find(lastLive_, s.recipePart);
        if (live && s.isRecipeValue(*live)) startup.insert(s.recipePart);
    }
    for (const auto& part : startup) {
        if (const Data* base = savebarparts::find(baseline, part)) {
            checkpoint_[part] = *base;
        } else {
            checkpoint_.erase(part);
        }
    }
    startupParts_.setIfChanged(std::move(startup));
    // Runs after the startup set is published because it reads that set and adds to it.
    holdUnsettledParts();
    refreshRows();
}

void SaveBarController::settingsDidChange() { track(false); }

void SaveBarController::track(bool dismissAlways) {
    // Changes the store makes itself are no edits; its hook resets the checkpoint once the
    // replacement is over.
    if (store_.isReplacingSettings()) return;
    if (!hasStarted_) {
        start({});
        return;
    }

    PartMap live = liveSnapshot();
    // Compares with the previous look, not the checkpoint, so it finds what changed just now. It
    // has to run before lastLive_ is overwritten.
    std::vector<SaveBarSection> changed = differences(lastLive_, live);
    lastLive_ = live;
    // emplace only fills gaps: a part seen for the first time becomes its own checkpoint, and
    // existing ones keep their value.
    for (const auto& [key, data] : live) checkpoint_.emplace(key, data);

    // Late baseline: a checkpoint that is no usable baseline follows a live value that is
    // no recipe value (display readings that arrive after the checkpoint was taken).
    for (const auto& s : sections()) {
        auto cp = checkpoint_.find(s.recipePart);
        const Data* now = savebarparts::find(live, s.recipePart);
        if (cp == checkpoint_.end() || !now) continue;
        if (!s.hasCheckpointValue(cp->second) && !s.isRecipeValue(*now)) cp->second = *now;
    }

    auto active = store_.active();
    if (!active) return;

    // Comes after the late baseline, so the store's value has the last word on held parts, and
    // before the rows, which read the checkpoint. The code below in turn relies on the fresh rows.
    holdUnsettledParts();
    refreshRows();

    // A startup part whose sections were all changed back stops being one; a part the store still
    // has to put back stays one whatever was done to it.
    std::set<std::string> editedParts;
    for (const auto& s : editedSections()) editedParts.insert(s.recipePart);
    std::set<std::string> startup = startupParts();
    const PartMap& held = store_.unsettledParts();
    for (const auto& s : changed)
        if (!editedParts.contains(s.recipePart) && !held.contains(s.recipePart)) startup.erase(s.recipePart);
    startupParts_.setIfChanged(startup);

    // A change takes the banner away, and so does every action of the controller. A look from
    // outside that finds nothing new (the shell's watch noting, a turn later, a change this
    // controller made itself) leaves the banner and its Undo in place.
    if (!changed.empty() || dismissAlways) dismissConfirmation();

    // The store's applied values come first and the recipe's own sections only fill in parts
    // missing there.
    PartMap base = store_.applied();
    for (const auto& [key, data] : active->sections) base.emplace(key, data);
    std::set<std::string> differs;
    for (const auto& s : differences(base, live)) differs.insert(s.id);

    for (const auto& s : changed)
        if (active->sections.contains(s.recipePart) && !startup.contains(s.recipePart)) edits_.insert(s.id);

    const auto all = sections();
    // An edit that was undone by hand is dropped: a gain moved from 0 to 3 is queued, and moved
    // back to 0 it no longer differs and leaves the set. If its part is not live it cannot be
    // compared, so the edit stays.
    std::erase_if(edits_, [&](const std::string& id) {
        if (differs.contains(id)) return false;
        bool partIsLive = std::any_of(
            all.begin(), all.end(), [&](const SaveBarSection& s) { return s.id == id && live.contains(s.recipePart); });
        return partIsLive;
    });

    // Each look restarts the delay, so a run of quick changes ends in one save, kSaveDelay after
    // the last look.
    cancelPendingSave();
    bool waiting = !edits_.empty() || !explicitParts_.empty();
    pending_.setIfChanged(waiting);
    if (waiting) {
        std::weak_ptr<SaveBarController> weak = weak_from_this();
        cancelSave_ = scheduler_->schedule(kSaveDelay, [weak] {
            if (auto self = weak.lock()) self->delayedSave();
        });
    } else {
        // With nothing left to save, an earlier failure no longer matters.
        saveFailed_.setIfChanged(false);
    }
}

void SaveBarController::noteLeaving() {
    // When flush reports failure, everything is left as it is, including the edits that still
    // wait.
    if (!flush()) return;
    std::set<std::string> startup = startupParts();
    // Copied before the reset, which overwrites the checkpoint with live values. Restoring the
    // startup parts afterwards keeps them showing as changed and protected instead of passing as
    // accepted.
    PartMap remembered = checkpoint_;
    resetCheckpoint();
    for (const auto& part : startup) {
        if (const Data* blob = savebarparts::find(remembered, part)) {
            checkpoint_[part] = *blob;
        } else {
            checkpoint_.erase(part);
        }
    }
    startupParts_.setIfChanged(std::move(startup));
    refreshRows();
}

} // namespace quendalkit
