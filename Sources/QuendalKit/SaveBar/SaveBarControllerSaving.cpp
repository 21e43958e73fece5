// The save bar controller's saving: the delayed and the explicit save of the edited sections into
// the active recipe, keeping parts and changes, the confirmation and its undo, saving as a new
// recipe or into a saved copy.
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Support/Unicode.h"

#include "QuendalKit/SaveBar/SaveBarControllerParts.h"

#include <utility>

namespace quendalkit {

// ---- Saving ----

void SaveBarController::delayedSave() {
    cancelSave_ = nullptr; // it is running now
    track(true);
    if (!edits_.empty() || !explicitParts_.empty()) write(explicitParts_);
}

bool SaveBarController::write(PartKeys adding) {
    auto active = store_.active();
    if (!active) return false;
    cancelPendingSave();
    pending_.setIfChanged(false);

    auto fail = [this] {
        saveFailed_.setIfChanged(true);
        return false;
    };

    PartMap sectionsOut = active->sections;
    PartMap appliedOut = store_.applied();
    const PartMap& remembered = active->sections;

    for (const auto& key : adding) {
        const Data* live = savebarparts::find(lastLive_, key);
        if (!live) return fail();
        sectionsOut[key] = *live;
        appliedOut[key] = *live;
    }

    for (const auto& s : sections()) {
        if (!edits_.contains(s.id) || adding.contains(s.recipePart)) continue;
        const Data* live = savebarparts::find(lastLive_, s.recipePart);
        if (live && !s.isRecipeValue(*live)) {
            // A live value that may not be stored (a display without a preset): the recipe stops holding the part.
            sectionsOut.erase(s.recipePart);
            appliedOut.erase(s.recipePart);
            continue;
        }
        auto recipeBlob = sectionsOut.find(s.recipePart);
        if (!live || recipeBlob == sectionsOut.end()) return fail();
        auto newRecipe = s.copying(*live, recipeBlob->second);
        if (!newRecipe) return fail();
        const Data* appliedBlob = savebarparts::find(appliedOut, s.recipePart);
        auto newApplied = s.copying(*live, appliedBlob ? *appliedBlob : recipeBlob->second);
        if (!newApplied) return fail();
        recipeBlob->second = std::move(*newRecipe);
        appliedOut[s.recipePart] = std::move(*newApplied);
    }

    bool changedRecipe = sectionsOut != remembered;
    // Back to the recipe as this checkpoint period found it (a put-back after a copy, an edit
    // changed back): it is put back as it was, its earlier version included, where a save would
    // keep a copy of these very parts as the earlier version.
    const bool backToStart = changedRecipe && versionTaken_ && checkpointRecipe_ &&
                             checkpointRecipe_->id == active->id && sectionsOut == checkpointRecipe_->sections;
    if (backToStart) {
        if (!store_.revertRecipe(*checkpointRecipe_, remembered, std::move(appliedOut))) return fail();
        versionTaken_ = false;
    } else {
        if (!store_.saveSections(sectionsOut, std::move(appliedOut), versionTaken_)) return fail();
        versionTaken_ = versionTaken_ || changedRecipe;
    }

    edits_.clear();
    explicitParts_.clear();
    std::set<std::string> startup = startupParts();
    for (const auto& key : adding) startup.erase(key);
    startupParts_.setIfChanged(std::move(startup));
    saveFailed_.setIfChanged(false);
    confirm("Saved to " + support::unicode::isolated(active->name), "Undo", std::nullopt, true);
    return true;
}

bool SaveBarController::save() {
    track(true);
    if (edits_.empty() && explicitParts_.empty()) return false;
    return write(explicitParts_);
}

bool SaveBarController::flush() {
    if (beforeFlush) beforeFlush();
    track(true);
    if (edits_.empty() && explicitParts_.empty()) return !saveFailed();
    return save();
}

bool SaveBarController::keepPart(const std::string& part) { return keepParts(PartKeys{part}); }

bool SaveBarController::keepParts(const PartKeys& parts) {
    track(true);
    if (parts.empty()) return false;
    const auto all = sections();
    for (const auto& part : parts) {
        // Another recipe's settings still wait to be put back there: they are no keeping.
        if (store_.unsettledParts().contains(part)) return false;
        const Data* live = savebarparts::find(lastLive_, part);
        if (!live) return false;
        for (const auto& s : all)
            if (s.recipePart == part && !s.isRecipeValue(*live)) return false;
    }
    explicitParts_.insert(parts.begin(), parts.end());
    return write(explicitParts_);
}

bool SaveBarController::keepChanges() {
    if (!flush()) return false;
    auto saved = savedEditedSections();
    if (saved.empty()) return false;
    PartMap moved = checkpoint_;
    for (const auto& s : saved) {
        const Data* live = savebarparts::find(lastLive_, s.recipePart);
        auto cp = moved.find(s.recipePart);
        if (!live || cp == moved.end()) return false;
        auto next = s.copying(*live, cp->second);
        if (!next) return false;
        cp->second = std::move(*next);
    }
    checkpoint_ = std::move(moved);
    checkpointRecipe_ = store_.active();
    dismissConfirmation();
    refreshRows();
    return true;
}

void SaveBarController::confirm(std::string message, std::string undoTitle, std::optional<Undo> undo, bool expires) {
    dismissConfirmation();
    bool canUndo = undo.has_value();
    undo_ = std::move(undo);
    confirmation_.set(Confirmation{UUID::random(), std::move(message), canUndo, std::move(undoTitle)});
    confirmationExpires_ = expires;
    if (expires) scheduleExpiry();
}

void SaveBarController::scheduleExpiry() {
    std::weak_ptr<SaveBarController> weak = weak_from_this();
    cancelConfirmation_ = scheduler_->schedule(kConfirmationExpiry, [weak] {
        if (auto self = weak.lock()) self->dismissConfirmation();
    });
}

bool SaveBarController::undoSave() {
    if (!undo_) return false;
    Undo undo = std::move(*undo_);
    const std::optional<Confirmation> shown = confirmation();
    const bool expires = confirmationExpires_;
    dismissConfirmation(); // an undo runs at most once
    const auto failuresBefore = store_.writeFailures();
    undoRefusal_.reset();
    if (undo()) return true;
    if (store_.writeFailures() == failuresBefore) {
        // A refusal on purpose says why; anything else that kept the undo from happening is
        // said plainly.
        problem_.set(undoRefusal_.value_or(std::string(kCouldNotUndo)));
        undoRefusal_.reset();
        return false;
    }
    undoRefusal_.reset();
    // A write failed and the undo went back whole: nothing of it happened, and it stays on its
    // banner to be tried again.
    if (shown && !confirmation()) {
        undo_ = std::move(undo);
        confirmation_.set(*shown);
        confirmationExpires_ = expires;
        if (expires) scheduleExpiry();
    }
    problem_.set(std::string(kCouldNotUndo) + " " + std::string(RecipeStore::kCouldNotSave));
    return false;
}

bool SaveBarController::saveAsNew(std::string name, std::vector<DeviceSignature> devices) {
    track(true);
    auto made = store_.saveAsNew(store_.activeID(), name, store_.surfaceKeys(), std::move(devices), checkpointRecipe_);
    if (!made) {
        // Refused while parts wait to be put back, it says which.
        problem_.set(store_.notPutBackRefusal());
        return false;
    }
    resetCheckpoint();
    confirm("Saved to " + support::unicode::isolated(name), "Undo", std::nullopt, true);
    return true;
}

bool SaveBarController::savePreset(const std::string& name, bool expires,
                                   const std::function<std::optional<Undo>()>& write) {
    track(true);
    auto undo = write();
    if (!undo) return false;
    confirm("Saved to preset " + support::unicode::isolated(name), "Undo", std::move(*undo), expires);
    return true;
}

} // namespace quendalkit
