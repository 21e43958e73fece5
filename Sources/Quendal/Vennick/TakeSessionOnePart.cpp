// The take session's takes of one part: a one-section setup into an existing recipe, with its
// way back, and one part kept as saved copies.
#include "Support/Unicode.h"
#include <cctype>
#include <utility>

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "Support/JSONValue.h"

namespace vennickapp {

using quendalkit::SharedSection;

namespace {

std::string lowerASCII(std::string text) {
    for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
}

std::optional<support::Data> partOf(const quendalkit::PartMap& parts, const std::string& key) {
    if (auto it = parts.find(key); it != parts.end()) return it->second;
    return std::nullopt;
}

// The display part naming a stored preset: {"preset": name}, compact.
std::optional<support::Data> presetPart(const std::string& name) {
    support::JSONObject o;
    o.set("preset", support::JSONValue(name));
    return support::Data(support::json::encoded(support::JSONValue(std::move(o)), false));
}

// The monitor preset a display section stores on its matched monitor, held pending until the
// recipe names it or it is gone again; none when the monitor is not matched here or the preset
// cannot be stored.
std::optional<PlacedDisplayPreset> holdSectionPreset(VennickController& c, const SectionTake& take,
                                                     const std::optional<support::Data>& current,
                                                     quendalkit::Date now) {
    const auto fitted = take.fit(current, now);
    if (!fitted.displayPreset) return std::nullopt;
    std::optional<std::int64_t> monitor;
    if (auto it = take.setup.settings.find("display"); it != take.setup.settings.end())
        if (const auto* o = it->second.object())
            if (const auto* index = o->find("monitor")) monitor = index->exactInt64();
    if (!monitor) return std::nullopt;
    const quendalkit::GearMatch* match = nullptr;
    for (const auto& m : take.plan.matches)
        if (m.authorIndex == *monitor) {
            match = &m;
            break;
        }
    if (!match || !match->receiver) return std::nullopt;
    const auto& request = *fitted.displayPreset;
    const support::UUID id = support::UUID::random();
    bool refused = false;
    const auto name = c.addHeldPreset(request.name, match->receiver->key, request.values, id, refused);
    if (!name) return std::nullopt;
    return PlacedDisplayPreset{*name, match->receiver->key, id};
}

} // namespace

// ---- One section into a recipe ----

std::optional<SectionTake> TakeSession::sectionTake() const {
    if (!std::holds_alternative<FromCard>(source_) || !setup.get() || !plan.get()) return std::nullopt;
    const auto part = quendalkit::sharedsection::onlyPart(setup.get()->parts);
    if (!part) return std::nullopt;
    return SectionTake{*part, *setup.get(), *plan.get(), env.get()};
}

std::string TakeSession::destinationDescription(const quendalkit::Recipe& recipe) const {
    const auto take = sectionTake();
    if (!take) return {};
    auto c = controller_.lock();
    quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
    const bool active = store && store->activeID() == recipe.id;
    const std::string key = take->recipeKey();
    const auto current = active ? partOf(store->snapshot({key}, false), key) : partOf(recipe.sections, key);
    std::string text;
    if (take->part == SharedSection::keys && c) {
        const auto fitted = take->fit(current, c->date());
        text = c->takeHooks().keysConfirmation(title(), recipe.name, current, partOf(fitted.recipe.sections, "input"));
    } else {
        text = "Uses the selected " + lowerASCII(quendalkit::sharedsection::title(take->part)) + " settings in “" +
               support::unicode::isolated(recipe.name) + "”.";
    }
    if (!active) text += " They take effect when you apply the recipe.";
    return text;
}

void TakeSession::requestSection(const quendalkit::UUID& recipeID) {
    const auto take = sectionTake();
    if (!take || !take->usable()) return;
    auto c = controller_.lock();
    if (!c || !c->recipeStore() || !c->recipeStore()->recipe(recipeID)) return;
    c->takeHooks().showWindow(seams::AppPage::vennick(), true);
    destination = recipeID;
    pendingPart.reset();
    gate();
}

std::optional<std::string> TakeSession::save(const SectionTake& take, const quendalkit::UUID& recipeID) {
    auto c = controller_.lock();
    quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
    if (!store) return std::nullopt;
    const auto recipe = store->recipe(recipeID);
    if (!recipe) return std::nullopt;
    const std::string key = take.recipeKey();
    const auto current = partOf(recipe->sections, key);
    const bool active = store->activeID() == recipeID;
    undoSection = nullptr;
    const auto& hooks = c->takeHooks();
    const quendalkit::Date now = c->date();

    std::optional<PlacedDisplayPreset> created;
    if (take.part == SharedSection::display) {
        created = holdSectionPreset(*c, take, current, now);
        if (!created) return std::nullopt;
    }
    const auto replacement = [&](const std::optional<support::Data>& data) -> std::optional<support::Data> {
        if (created) return presetPart(created->name);
        return partOf(take.fit(data, now).recipe.sections, key);
    };
    const auto fail = [&]() -> std::optional<std::string> {
        if (created) c->dropHeldPreset(*created);
        return std::nullopt;
    };
    // The recipe names the preset now: its hold goes.
    const auto landed = [&]() -> std::optional<std::string> {
        if (created && created->id) c->releasePreset(*created->id);
        return recipe->name;
    };

    if (active) {
        std::shared_ptr<quendalkit::SaveBarController> bar = hooks.saveBar();
        if (!bar) return fail();
        const auto before =
            bar->confirmation() ? std::optional<quendalkit::UUID>(bar->confirmation()->id) : std::nullopt;
        const bool accepted = bar->copySection(take.saveBarSection(), recipeID,
                                               [&](const support::Data& live) { return replacement(live); });
        if (!accepted) return fail();
        const auto& shown = bar->confirmation();
        if (!shown || (before && shown->id == *before)) return landed();
        // Holds the save bar, never the session; works while this save's confirmation shows.
        // The monitor preset the section stored goes with it.
        std::weak_ptr<quendalkit::SaveBarController> weakBar = bar;
        std::weak_ptr<VennickController> weakVenue = c;
        undoSection = [weakBar, weakVenue, created, mine = shown->id] {
            auto b = weakBar.lock();
            if (!b || !b->confirmation() || b->confirmation()->id != mine) return false;
            auto v = weakVenue.lock();
            if (!v) return b->undoSave();
            return v->undoWithPreset(created, [&] { return b->undoSave(); });
        };
        return landed();
    }

    const auto fresh = replacement(current);
    if (!fresh) return fail();
    if (!store->saveInactiveSection(fresh, key, recipeID, current)) return fail();
    if (current && *current == *fresh) return landed();
    // Holds the recipe store, never the session; works while the recipe holds what was saved,
    // and puts it back as it was, its earlier version included.
    const auto taken = store->recipe(recipeID);
    if (!taken) return landed();
    std::weak_ptr<VennickController> weakVenue = c;
    undoSection = [store, weakVenue, created, asItWas = *recipe, saved = taken->sections] {
        const auto revert = [&] { return store->revertRecipe(asItWas, saved); };
        auto v = weakVenue.lock();
        return v ? v->undoWithPreset(created, revert) : revert();
    };
    return landed();
}

void TakeSession::recordWithoutRecipe(const std::optional<quendalkit::TakeReceipt>& receipt) {
    const auto taken = card();
    auto c = controller_.lock();
    if (!taken || !c) return;
    // An earlier whole take of this item keeps its record (recipe, settings from before, keep
    // tracking) while its recipe exists; the venue already answers `again` for this take.
    if (const auto* earlier = c->state.get().take(taken->id))
        if (earlier->recipeID && c->recipeStore() && c->recipeStore()->recipe(*earlier->recipeID)) return;
    c->record(recordOf(*taken, c->date(), receipt));
}

void TakeSession::putSectionBack() {
    if (!undoSection) return;
    auto c = controller_.lock();
    quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
    // A write of recipes.json or vennick.json that fails on the way is told apart from a recipe
    // changed since: the first left everything as it was, and the way back stays.
    const auto failedBefore = std::make_pair(store ? store->writeFailures() : 0, c ? c->writeFailures() : 0);
    if (undoSection()) {
        undoSection = nullptr;
        savedSection.set(std::nullopt);
        message.set(std::string(putBackEarlier));
        stage.set(Stage::destination());
        return;
    }
    const auto failedAfter = std::make_pair(store ? store->writeFailures() : 0, c ? c->writeFailures() : 0);
    fail(std::string(failedAfter != failedBefore ? couldNotSavePutBack : couldNotPutBack));
}

// ---- One part as saved copies ----

void TakeSession::openPartPicker() {
    presetNote.set(std::nullopt);
    message.set(std::nullopt);
    stage.set(Stage::partPicker());
}

void TakeSession::requestPart(const std::string& part, bool tryNow) {
    destination.reset();
    pendingPart = PendingPart{part, tryNow};
    auto c = controller_.lock();
    if (c) c->takeHooks().showWindow(seams::AppPage::vennick(), true);
    gate();
}

std::string TakeSession::copyName() const {
    std::string handle;
    if (const auto* shelf = std::get_if<FromCard>(&source_)) handle = shelf->card.cook.handle;
    if (const auto* update = std::get_if<Updating>(&source_)) handle = update->record.handle;
    const std::string name = setup.get() ? setup.get()->title : title();
    return handle.empty() ? name : name + " from " + handle;
}

runtime::Task<> TakeSession::takePart(std::string part, bool tryNow, quendalkit::SharedSetup taking,
                                      quendalkit::FitPlan planned, std::optional<quendalkit::TakeReceipt> receipt) {
    pendingPart.reset();
    auto c = controller_.lock();
    if (!c) co_return;
    const auto& hooks = c->takeHooks();
    const auto presets = quendalkit::SharedSetupFit::take(part, taking, planned, env.get());
    const std::string name = copyName();
    std::vector<std::string> notes;
    for (const auto& taken : presets) {
        if (taken.key == "display") {
            // The display settings become a preset of the matched monitor.
            quendalkit::FitPlan displayOnly = planned;
            for (auto& line : displayOnly.lines)
                if (line.part != "display") line.state = quendalkit::LineState::off("");
            const auto fitted =
                quendalkit::SharedSetupFit::fit(taking, displayOnly, env.get(), std::nullopt, c->date());
            if (!fitted.displayPreset) continue;
            const quendalkit::GearMatch* match = nullptr;
            for (const auto& m : planned.matches)
                if (quendalkit::ShelfRanking::normalizedRole(m.author.role) == "display") {
                    match = &m;
                    break;
                }
            if (!match || !match->receiver) continue;
            // The person's own saved copy: never held, never in a record, so no launch removes it.
            const auto stored = hooks.addSharedPreset(fitted.displayPreset->name, match->receiver->key,
                                                      fitted.displayPreset->values, support::UUID::random());
            if (!stored) continue;
            notes.push_back("External displays: “" + support::unicode::isolated(*stored) + "”");
            // Only on the matched monitor: another display's preset of the same name stays off.
            if (tryNow) hooks.applyDisplayPreset(*stored, match->receiver->key);
            continue;
        }
        quendalkit::PresetLibrary* library = hooks.presets();
        if (!library) continue;
        const auto saved = library->save(name, taken.data, taken.key);
        if (!saved) continue;
        notes.push_back(support::unicode::isolated(taken.title) + ": “" + support::unicode::isolated(name) + "”");
        if (tryNow)
            if (const auto at = hooks.applyCopy(taken.key, taken.data))
                library->select(quendalkit::PresetID::personal(saved->id), *at);
    }
    if (notes.empty()) {
        presetNote.set(std::string(nothingAdded));
    } else {
        std::string text = "Added to Saved by you: ";
        for (std::size_t i = 0; i < notes.size(); ++i) text += (i ? ", " : "") + notes[i];
        text += tryNow ? ". It is on now." : ".";
        presetNote.set(std::move(text));
        forgetPutBackNotice();
        if (!std::holds_alternative<FromFile>(source_)) recordWithoutRecipe(receipt);
    }
    stage.set(Stage::partPicker());
}

} // namespace vennickapp
