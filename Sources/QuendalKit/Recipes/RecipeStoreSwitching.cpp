// The recipe store's road to the live settings: replacing them under the save bar's guard,
// capturing parts, applying a recipe (a switch) and putting its parts back.
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Support/Unicode.h"

#include "QuendalKit/Recipes/RecipeStoreParts.h"

#include <algorithm>
#include <string>

namespace quendalkit {

namespace {

std::string appliedNotice(const std::string& name, const RecipeStore::Failures& failures) {
    std::string text = "Applied “" + support::unicode::isolated(name) + "”";
    if (failures.empty()) return text;
    return text + ", except " + storeparts::joined(failures);
}

// Holds the capture counter up for as long as it lives.
struct Capturing {
    int& count;
    explicit Capturing(int& c) : count(c) { ++count; }
    ~Capturing() { --count; }
    Capturing(const Capturing&) = delete;
    Capturing& operator=(const Capturing&) = delete;
};

} // namespace

// ---- Capture and apply ----

bool RecipeStore::replaceLiveSettings(const std::function<void()>& work) {
    if (replacing_) {
        work();
        return true;
    }
    if (beforeReplacingSettings && !storeparts::call(beforeReplacingSettings)) return false;
    storeparts::whileSet(replacing_, work, [this] { tellAfterReplacing(); });
    return true;
}

PartMap RecipeStore::snapshot(const PartKeys& keys, bool sync) {
    Capturing guard(capturing_);
    PartMap parts;
    for (const auto& key : keys) {
        auto s = surface(key);
        if (!s) continue;
        auto data = sync ? s->captureRecipeData() : s->captureLiveRecipeData();
        if (data) parts.emplace_hint(parts.end(), key, std::move(*data));
    }
    return parts;
}

RecipeStore::Failures RecipeStore::restore(PartMap parts) {
    // The map is ordered by key, so the failures come in part-key order whatever
    // order the parts were gathered in.
    Failures failures;
    for (const auto& [key, data] : parts) {
        if (auto s = surface(key)) {
            if (!s->applyRecipeData(data)) {
                failures.push_back(s->recipeTitle());
                // A journaled change whose part was not saved is taken back whole.
                if (s->failedToSave()) {
                    notSaved_.insert(key);
                    if (auto why = s->saveFailure())
                        writeProblem_ =
                            WriteProblem{*why, "the " + support::unicode::lowercased(s->recipeTitle()) + " settings"};
                }
            }
        } else if (std::find(failures.begin(), failures.end(), kUnavailableSection) == failures.end()) {
            failures.emplace_back(kUnavailableSection);
        }
    }
    return failures;
}

RecipeStore::Failures RecipeStore::applySections(const Recipe& recipe) { return restore(recipe.sections); }

RecipeStore::Failures RecipeStore::switchLive(const UUID& id, const std::function<Failures(const Recipe&)>& work,
                                              const std::function<void()>& refused) {
    if (!find(id)) return {};
    Failures failures;
    bool ran = replaceLiveSettings([&] {
        // The before callback may have saved into the recipes; look the recipe up again.
        const Recipe* found = find(id);
        if (!found) return;
        Recipe recipe = *found;
        const bool switched = journaled(keysOf(recipe.sections), [&] {
            failures = work(recipe);
            return true;
        });
        if (!switched) {
            failures = {std::string(kRefusedToReplace)};
            if (refused) refused();
        }
    });
    if (!ran) return {std::string(kRefusedToReplace)};
    return failures;
}

RecipeStore::Failures RecipeStore::apply(const UUID& id, bool automatic) {
    const std::uint64_t failuresBefore = writeFailures_;
    return switchLive(
        id,
        [&](const Recipe& recipe) {
            const bool hadActiveRecipe = activeID_.get().has_value();
            Failures failures = applySections(recipe);
            activeID_.set(recipe.id);
            pendingSwitch_.set(std::nullopt);
            displacedRecipeID_.set(std::nullopt);
            // The baseline is what the surfaces report after applying, not the recipe's bytes.
            applied_ = snapshot(keysOf(recipe.sections), true);
            if (!failures.empty() || !automatic) {
                setNotice(appliedNotice(recipe.name, failures), !failures.empty());
                noticeOf_ = recipe.id;
            } else {
                setNotice(std::nullopt);
            }
            // A part that was not saved takes the switch back: what follows a switch (the
            // typing language) does not follow this one.
            if (onApplyRecipe && notSaved_.empty()) storeparts::call(onApplyRecipe, recipe, automatic, hadActiveRecipe);
            writePlain();
            tellChange();
            return failures;
        },
        [&] { refuse(std::string(kRefusedToReplace), failuresBefore); });
}

RecipeStore::Failures RecipeStore::putBack(const UUID& id) {
    return switchLive(id, [&](const Recipe& recipe) {
        Failures failures = applySections(recipe);
        if (activeID_.get() == recipe.id) applied_ = snapshot(keysOf(recipe.sections), true);
        writePlain();
        tellChange();
        return failures;
    });
}

} // namespace quendalkit
