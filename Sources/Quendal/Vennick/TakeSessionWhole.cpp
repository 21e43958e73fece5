// The take session's whole take, as a new recipe or as an update of the person's taken copy,
// its record with the settings from before, and putting everything back.
#include "Support/Unicode.h"
#include <algorithm>
#include <utility>

#include "Quendal/Vennick/SharedDisplayPreset.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "QuendalKit/Vennick/NoticeBox.h"
#include "QuendalKit/Vennick/VennickWords.h"

namespace vennickapp {

using quendalkit::FitPlan;
using quendalkit::SharedSetup;

namespace {

// The feature a taken part's page belongs to.
std::optional<quendalkit::Feature> takeFeature(std::string_view part) {
    using quendalkit::Feature;
    if (part == "audio") return Feature::audio;
    if (part == "microphone") return Feature::microphone;
    if (part == "windows") return Feature::windows;
    if (part == "keys") return Feature::remap;
    if (part == "clipboard") return Feature::clipboard;
    if (part == "display") return Feature::display;
    return std::nullopt;
}

// The recipe store refused the switch: nothing of it went on.
bool refused(const std::vector<std::string>& failed) {
    return failed == std::vector<std::string>{std::string(quendalkit::RecipeStore::kRefusedToReplace)};
}

// This Mac's settings of `keys` before the take. A part whose full capture says nothing of
// this Mac (the display with no preset applied yet) is kept as its live capture, so that
// putting back can return it as well.
quendalkit::PartMap settingsBefore(quendalkit::RecipeStore& store, const quendalkit::PartKeys& keys) {
    quendalkit::PartMap before = store.snapshot(keys, true);
    quendalkit::PartKeys uncaptured;
    for (const auto& key : keys)
        if (!before.contains(key)) uncaptured.insert(key);
    if (!uncaptured.empty()) before.merge(store.snapshot(uncaptured, false));
    return before;
}

// The way back of a take whose recipe the store could not remove when it refused the take: once
// recipes.json takes writes again the recipe goes, then the take's record (the venue state as it
// was before the take when nothing else changed it since, else the record alone) and the preset
// made for it. False while the recipe still cannot go.
std::function<bool()> takeBackOnceWritable(std::weak_ptr<VennickController> venue, quendalkit::UUID recipeID,
                                           std::optional<PlacedDisplayPreset> placed,
                                           std::optional<quendalkit::VennickState> before,
                                           std::optional<quendalkit::VennickState> recorded) {
    return [venue = std::move(venue), recipeID, placed = std::move(placed), before = std::move(before),
            recorded = std::move(recorded)] {
        auto c = venue.lock();
        quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
        if (!store) return true; // nothing is left to take back
        if (store->recipe(recipeID) && !store->removeTaken(recipeID)) return false;
        if (before && recorded) {
            if (c->state.get() == *recorded) {
                c->commit(*before);
            } else {
                auto copy = c->state.get();
                for (auto it = copy.takes.begin(); it != copy.takes.end(); ++it) {
                    if (it->recipeID != recipeID) continue;
                    if (const auto* earlier = before->take(it->vennickId)) *it = *earlier;
                    else copy.takes.erase(it);
                    break;
                }
                c->commit(std::move(copy));
            }
        }
        if (placed) c->dropHeldPreset(*placed);
        return true;
    };
}

} // namespace

struct TakeSession::WholeTake {
    quendalkit::Recipe recipe;            // the fitted recipe
    quendalkit::PartMap before;           // this Mac's settings of its parts before the take
    std::vector<std::string> beforeParts; // those parts' titles, sorted
    std::vector<std::string> parts;       // the parts going on
    std::vector<std::string> notes;
    std::optional<PlacedDisplayPreset> placed; // the monitor preset held for it
    quendalkit::Date now;
    bool saveOnly = false;

    // The recipe (and record) naming the preset landed: its hold goes.
    void settled(VennickController& c) const {
        if (placed && placed->id) c.releasePreset(*placed->id);
    }
    // The take is gone again: so is the preset made for it.
    void dropPreset(VennickController& c) const {
        if (placed) c.dropHeldPreset(*placed);
    }
};

std::optional<TakeSession::Applied> TakeSession::applyWhole(const SharedSetup& taking, const FitPlan& planned,
                                                            const std::optional<quendalkit::TakeReceipt>& receipt,
                                                            const std::vector<std::string>& parts, bool saveOnly) {
    auto c = controller_.lock();
    if (!c || !c->recipeStore()) return std::nullopt;
    quendalkit::RecipeStore& store = *c->recipeStore();
    const auto& hooks = c->takeHooks();
    WholeTake take;
    take.now = c->date();
    take.parts = parts;
    take.saveOnly = saveOnly;

    auto fitted = quendalkit::SharedSetupFit::fit(taking, planned, env.get(), madeBy(), take.now);
    // The preset is held pending in vennick.json before it is stored, until the recipe (and
    // the record) naming it landed or it is gone again.
    bool holdRefused = false;
    if (auto note = placeSharedDisplayPreset(fitted, c->heldPresetAdder(holdRefused), &take.placed)) {
        if (holdRefused) {
            fail(std::string(std::holds_alternative<Updating>(source_) ? couldNotSaveUpdate : couldNotSaveRecipe));
            return std::nullopt;
        }
        take.notes.push_back(*note);
    }
    take.recipe = std::move(fitted.recipe);

    quendalkit::PartKeys keys;
    for (const auto& [key, _] : take.recipe.sections) keys.insert(key);
    take.before = settingsBefore(store, keys);
    for (const auto& part : parts) {
        const auto feature = takeFeature(part);
        if (feature && !hooks.featureEnabled(*feature))
            take.notes.push_back(quendalkit::VennickWords::partTitle(part) + std::string(featureOffNote));
    }
    for (const auto& key : keys) take.beforeParts.push_back(store.title(key));
    std::sort(take.beforeParts.begin(), take.beforeParts.end());

    // An update whose copy is gone is taken as a new recipe.
    if (const auto* update = std::get_if<Updating>(&source_); update && update->record.recipeID)
        if (const auto stored = store.recipe(*update->record.recipeID))
            return replaceTakenCopy(*c, take, *update, *stored);
    return addTakenRecipe(*c, take, taking.title, receipt);
}

std::optional<TakeSession::Applied> TakeSession::replaceTakenCopy(VennickController& c, WholeTake& take,
                                                                  const Updating& update,
                                                                  const quendalkit::Recipe& stored) {
    quendalkit::RecipeStore& store = *c.recipeStore();
    const quendalkit::Recipe& recipe = take.recipe;
    quendalkit::Recipe updated = stored;
    updated.sections = recipe.sections;
    updated.devices = recipe.devices;
    updated.skippedLines = recipe.skippedLines;
    updated.authorsOriginal = recipe.authorsOriginal;
    updated.inputSourceID = recipe.inputSourceID;
    updated.inputSourceName = recipe.inputSourceName;
    updated.previous = quendalkit::RecipeVersion{stored.sections, stored.updatedAt, take.now, false};
    updated.updatedAt = take.now;
    if (!store.replaceTaken(updated)) {
        fail(std::string(couldNotSaveUpdate));
        take.dropPreset(c);
        return std::nullopt;
    }
    Applied out;
    out.recipeID = updated.id;
    out.name = updated.name;
    out.parts = take.parts;
    out.updated = true;
    if (store.activeID() == updated.id) {
        out.failed = store.apply(updated.id, false);
        if (refused(out.failed)) {
            // Nothing went on: the person's copy comes back as it was, now or once writes land.
            fail(std::string(couldNotSaveUpdate));
            auto backToCopy = [venue = c.weak_from_this(), stored, updated, placed = take.placed] {
                auto v = venue.lock();
                quendalkit::RecipeStore* s = v ? v->recipeStore() : nullptr;
                if (!s) return true;
                // Changed since (by the person): theirs now, left alone.
                if (s->recipe(updated.id) != updated) return true;
                if (!s->replaceTaken(stored)) return false;
                if (placed) v->dropHeldPreset(*placed);
                return true;
            };
            if (!backToCopy()) c.takeBackWhenWritable(std::move(backToCopy));
            return std::nullopt;
        }
    } else {
        take.notes.push_back("It is saved in “" + support::unicode::isolated(updated.name) +
                             "”. Apply that recipe when you are ready.");
        out.notLive = true;
    }
    out.notes = std::move(take.notes);
    take.settled(c);
    if (item.get()) c.updateVersion(update.record.vennickId, item.get()->card.version);
    auto state = c.state.get();
    quendalkit::NoticeBox::dismiss(update.notice.id, state.notices);
    c.commit(std::move(state));
    c.recomputeNotices();
    return out;
}

bool TakeSession::keepMine() {
    const auto* update = std::get_if<Updating>(&source_);
    auto c = controller_.lock();
    if (!update || !c) return true;
    auto state = c->state.get();
    quendalkit::NoticeBox::dismiss(update->notice.id, state.notices);
    // Written first: a notice dismissed only in memory would offer the update again at the next launch.
    if (!c->store().save(state)) {
        fail(std::string(couldNotKeepMine));
        return false;
    }
    c->state.set(std::move(state));
    c->recomputeNotices();
    return true;
}

std::optional<TakeSession::Applied> TakeSession::addTakenRecipe(VennickController& c, WholeTake& take,
                                                                const std::string& title,
                                                                const std::optional<quendalkit::TakeReceipt>& receipt) {
    quendalkit::RecipeStore& store = *c.recipeStore();
    const auto& hooks = c.takeHooks();
    std::vector<std::string> names;
    for (const auto& r : store.recipes()) names.push_back(r.name);
    take.recipe.name = quendalkit::RecipeWording::uniqueName(title, names);
    // Nothing goes on before the recipe is on disk and, for a take from the shelf, the take is
    // recorded with the settings from before: at every step the take or the way back is stored.
    const auto takeBack = [&] {
        take.dropPreset(c);
        fail(std::string(couldNotSaveRecipe));
        return std::nullopt;
    };
    // A take from the shelf notes its recipe before storing it, until the record names it: a
    // kill between the two files leaves the launch a recipe it knows to remove.
    const std::optional<quendalkit::ShelfCard> taken =
        std::holds_alternative<FromFile>(source_) ? std::nullopt : card();
    if (taken && !c.holdTake(take.recipe.id)) return takeBack();
    const auto unhold = [&] {
        if (taken) c.releaseTake(take.recipe.id);
    };
    const std::optional<quendalkit::Recipe> stored = store.addTaken(take.recipe);
    if (!stored) {
        unhold();
        return takeBack();
    }
    const quendalkit::Recipe& added = *stored;

    Applied out;
    out.recipeID = added.id;
    out.name = added.name;
    out.before = take.before;
    out.parts = take.parts;
    out.savedOnly = take.saveOnly;
    out.activeBefore = store.activeID();
    out.preset = take.placed;

    const auto earlier = c.state.get();
    bool recorded = false;
    // A recipe the store cannot remove now goes once it can, with what else the take stored.
    const auto takeBackLater = [&](bool withRecord) {
        fail(std::string(couldNotSaveRecipe));
        c.takeBackWhenWritable(takeBackOnceWritable(c.weak_from_this(), added.id, take.placed,
                                                    withRecord ? std::optional(earlier) : std::nullopt,
                                                    withRecord ? std::optional(c.state.get()) : std::nullopt));
        return std::nullopt;
    };
    if (taken) {
        quendalkit::TakeRecord r = recordOf(*taken, take.now, receipt);
        r.recipeID = added.id;
        r.before = take.before;
        r.beforeParts = std::move(take.beforeParts);
        r.activeBefore = out.activeBefore;
        if (take.placed) {
            r.presetName = take.placed->name;
            r.presetDisplay = take.placed->displayKey;
            r.presetID = take.placed->id;
        }
        recorded = true;
        if (!c.record(std::move(r))) {
            // Without the record on disk a quit would lose the way back: the take is undone,
            // with a strict write. When even that cannot be written, the recipe stays, as the
            // file holds it (and its note, for the next launch), until it can go.
            c.commit(earlier);
            if (!store.removeTaken(added.id)) return takeBackLater(false);
            unhold();
            return takeBack();
        }
    }

    const auto typingBefore = hooks.currentInputSource();
    if (!take.saveOnly) out.failed = store.apply(added.id, false);
    if (refused(out.failed)) {
        // Nothing went on: what the take stored goes again (the recipe first, as a strict write;
        // the record and the preset only once it is gone, now or once writes land).
        if (!store.removeTaken(added.id)) return takeBackLater(recorded);
        if (recorded) c.commit(earlier);
        unhold();
        return takeBack();
    }
    const auto typingAfter = hooks.currentInputSource();
    const bool noted = hooks.typingNote().has_value();
    if (typingBefore && typingAfter && added.inputSourceID && *typingAfter == *added.inputSourceID &&
        *typingAfter != *typingBefore && noted && !take.saveOnly)
        out.typingChange = TypingChange{*typingBefore, *typingAfter};
    out.notes = std::move(take.notes);
    take.settled(c);
    return out;
}

void TakeSession::putEverythingBack() {
    if (!applied.get() || applied.get()->updated || !applied.get()->recipeID) return;
    auto c = controller_.lock();
    quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
    if (!store) return;
    const Applied done = *applied.get();
    const quendalkit::UUID taken = *done.recipeID;
    VennickController::TakenWhole whole;
    whole.before = done.before;
    whole.recipeID = taken;
    whole.activeBefore = done.activeBefore;
    whole.preset = done.preset;
    if (!std::holds_alternative<FromFile>(source_))
        if (const auto shelfCard = card()) whole.vennickId = shelfCard->id;
    // Nothing went on when the take was only saved: the settings from before would overwrite
    // edits made since.
    whole.restoreSettings = !done.savedOnly;
    const auto& hooks = c->takeHooks();
    const bool restored = c->putBackWhole(whole, [&] {
        if (store->activeID() == taken && done.typingChange)
            hooks.undoTypingTake(done.typingChange->before, done.typingChange->after);
    });
    if (!restored) {
        // Said where it was pressed: the store's refusal; the take stays as it is.
        fail(std::string(quendalkit::RecipeStore::kRefusedToReplace));
        return;
    }
    const std::string said = "Put everything back. “" + support::unicode::isolated(done.name) + "” is off this Mac.";
    store->setNotice(said);
    message.set(std::nullopt);
    putBackNote.set(said);
    applied.set(std::nullopt);
    stage.set(Stage::review());
    replan();
    c->recomputeNotices();
}

} // namespace vennickapp
