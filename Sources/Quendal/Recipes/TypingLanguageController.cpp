/*
 * Lists the keyboard sources, switches between them for recipes, and keeps a stored rule and the
 * pages' notes in step with what the service reports. Service callbacks drive refresh() and
 * observeSelection(), while apply() and undoTake() ask the service afresh, select a source and
 * record it in the rule only once currentID() confirms the change. start() belongs before the
 * other calls: it replaces the rule in memory with the stored one and fills the list that
 * enabled() and the ID sets read.
 */
#include "Quendal/Recipes/TypingLanguageController.h"

#include "QuendalKit/Recipes/RecipeWording.h"
#include "Support/Unicode.h"

#include <algorithm>

namespace recipesapp {

using quendalkit::TypingLanguageRule;
namespace keyboard = platform::keyboard;

TypingLanguageController::TypingLanguageController(std::shared_ptr<keyboard::InputSources> service,
                                                   std::function<bool()> recipeActive,
                                                   std::optional<std::filesystem::path> ruleFile,
                                                   quendalkit::RecipeWording::Locale locale)
    : service_(std::move(service)), recipeActive_(std::move(recipeActive)), locale_(std::move(locale)),
      store_(ruleFile ? std::move(*ruleFile)
                      : quendalkit::JSONStore<TypingLanguageRule>::named(TypingLanguageRule::storeName).url()) {}

std::vector<TypingLanguageController::Listed> TypingLanguageController::keyboardSources() const {
    std::vector<Listed> out;
    for (const auto& s : service_->installed()) {
        if (s.id.empty() || s.name.empty()) continue;
        // A source that is off still counts if it can be turned on, so apply() can find it and
        // name it in the skipped note.
        if (!s.selectable && !s.enableCapable) continue;
        out.push_back({s, Source{s.id, s.name, s.enabled, s.enableCapable, s.selectable}});
    }
    return out;
}

void TypingLanguageController::refresh() {
    std::vector<Source> list;
    for (auto& l : keyboardSources()) list.push_back(std::move(l.source));
    support::unicode::NameOrder order(locale_.identifier);
    // A stable sort keeps the service's order for sources whose names compare equal.
    std::stable_sort(list.begin(), list.end(), [&](const Source& a, const Source& b) { return order(a.name, b.name); });
    sources_.set(std::move(list));
}

std::vector<TypingLanguageController::Source> TypingLanguageController::enabled() const {
    std::vector<Source> out;
    // Filters the list of the last refresh(), without asking the service again.
    for (const auto& s : sources())
        if (s.enabled && s.selectable) out.push_back(s);
    return out;
}

std::set<std::string> TypingLanguageController::installedIDs() const {
    std::set<std::string> out;
    for (const auto& s : sources()) out.insert(s.id);
    return out;
}

std::set<std::string> TypingLanguageController::enabledIDs() const {
    std::set<std::string> out;
    for (const auto& s : enabled()) out.insert(s.id);
    return out;
}

std::optional<std::string> TypingLanguageController::currentID() const {
    auto current = service_->current();
    if (!current || current->id.empty()) return std::nullopt;
    return current->id;
}

void TypingLanguageController::start() {
    // The subscriptions double as the mark of having started.
    if (!observers_.empty()) return;
    rule_ = store_.load(TypingLanguageRule{});
    refresh();
    observeSelection();
    // The callbacks hold the controller weakly, so its own subscriptions cannot keep it alive.
    // With no shared_ptr owner at this point, lock() would fail and both callbacks would do
    // nothing.
    std::weak_ptr<TypingLanguageController> weak = weak_from_this();
    observers_.push_back(service_->onSelectionChange([weak] {
        if (auto self = weak.lock()) self->observeSelection();
    }));
    observers_.push_back(service_->onEnabledChange([weak] {
        if (auto self = weak.lock()) self->refresh();
    }));
}

void TypingLanguageController::saveIfChanged(const TypingLanguageRule& before) {
    // After a failed write, an unchanged rule is written again too, so the file catches up.
    if (rule_ != before || saveFailed_.get()) save();
}

void TypingLanguageController::save() { saveFailed_.setIfChanged(!store_.save(rule_)); }

void TypingLanguageController::observeSelection() {
    TypingLanguageRule before = rule_;
    // A missing recipeActive_ counts as no active recipe.
    rule_.observe(currentID(), recipeActive_ && recipeActive_());
    saveIfChanged(before);
    if (rule_.manualOverride) {
        note_.set(std::nullopt);
        skippedNote_.set(std::nullopt);
    }
}

bool TypingLanguageController::enable(const std::string& id) {
    auto listed = keyboardSources();
    auto it = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) { return l.source.id == id; });
    if (it == listed.end() || !it->source.canEnable) return false;
    if (service_->enable(id) != 0) return false;
    // Refreshes here, so the list is up to date when the caller gets true.
    refresh();
    return true;
}

void TypingLanguageController::apply(const quendalkit::Recipe& recipe, bool automatic, bool hadActiveRecipe) {
    note_.set(std::nullopt);
    skippedNote_.set(std::nullopt);

    TypingLanguageRule before = rule_;
    // Saves on each early return below as well. It refers to `before`, which therefore has to be
    // declared first and outlive it.
    struct SaveOnExit {
        TypingLanguageController& self;
        const TypingLanguageRule& before;
        ~SaveOnExit() { self.saveIfChanged(before); }
    } saveOnExit{*this, before};

    auto current = currentID();
    // The current source is observed before permission is asked, so a switch the callback has not
    // reported yet still counts.
    rule_.observe(current, hadActiveRecipe);
    // Only an automatic apply over an active recipe passes true: automatic with hadActiveRecipe
    // false gives false, as does an apply by hand.
    if (!rule_.permitsSwitch(automatic && hadActiveRecipe)) return;
    if (!current || !recipe.inputSourceID || *recipe.inputSourceID == *current) return;

    auto listed = keyboardSources();
    auto it = std::find_if(listed.begin(), listed.end(),
                           [&](const Listed& l) { return l.source.id == *recipe.inputSourceID; });
    if (it == listed.end()) return;
    if (!it->source.enabled || !it->source.selectable) {
        skippedNote_.set(it->source.name + " is off. Typing language stayed the same.");
        return;
    }
    if (service_->select(it->source.id) != keyboard::SelectResult::ok) return;
    // An ok result alone is not enough: unless the service now reports the wanted source, neither
    // the rule nor the note claims a switch.
    if (currentID() != recipe.inputSourceID) return;
    rule_.selectedByRecipe(*recipe.inputSourceID);
    note_.set(support::unicode::isolated(recipe.name) + " applied · typing in " +
              support::unicode::isolated(it->source.name));
}

void TypingLanguageController::undoTake(const std::string& before, const std::string& after) {
    // If another source was chosen since the take, that choice stays.
    if (currentID() != after) return;
    auto listed = keyboardSources();
    auto it = std::find_if(listed.begin(), listed.end(), [&](const Listed& l) {
        return l.source.id == before && l.source.enabled && l.source.selectable;
    });
    if (it == listed.end()) return;
    if (service_->select(before) != keyboard::SelectResult::ok) return;
    if (currentID() != before) return;
    // Only lastSourceID changes here; manualOverride keeps its value.
    rule_.lastSourceID = before;
    save();
    note_.set(std::nullopt);
}

} // namespace recipesapp
