#pragma once
// Everything the app does with keyboard input sources: lists the installed ones for the pages,
// switches to a recipe's typing language when the recipe is applied (unless the user picked a
// source by hand while a recipe was active and the apply is automatic), turns on an installed
// source that is off, and puts the previous source back when a taken setup is undone. The rule
// that remembers a switch by hand is kept in typing-language.json. Main queue only.

#include "Platform/Keyboard/InputSources.h"
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "QuendalKit/Recipes/TypingLanguageRule.h"
#include "Runtime/Published.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace recipesapp {

class TypingLanguageController : public runtime::ObservableObject,
                                 public std::enable_shared_from_this<TypingLanguageController> {
  public:
    struct Source {
        std::string id;
        std::string name;
        bool enabled = false;
        bool canEnable = false;
        bool selectable = false;
        bool operator==(const Source&) const = default;
    };

    // `recipeActive` tells whether a recipe is active now; the rule lives in `ruleFile`
    // (typing-language.json in the data folder when none is given). The sources are listed in
    // the order of names of `locale` (the Mac's).
    TypingLanguageController(std::shared_ptr<platform::keyboard::InputSources> service,
                             std::function<bool()> recipeActive,
                             std::optional<std::filesystem::path> ruleFile = std::nullopt,
                             quendalkit::RecipeWording::Locale locale = {});

    // Loads the rule, lists the sources, observes the current one and starts listening to
    // changes of the selection and of the enabled sources. A second call does nothing.
    void start();
    void refresh();

    // Every keyboard source that can be selected or turned on, by name.
    const std::vector<Source>& sources() const { return sources_.get(); }
    // Those turned on and selectable.
    std::vector<Source> enabled() const;
    std::set<std::string> installedIDs() const;
    std::set<std::string> enabledIDs() const;
    std::optional<std::string> currentID() const;

    // Turns on the installed source; false when it is missing, cannot be turned on or the
    // service refused.
    bool enable(const std::string& id);
    // The recipe store's apply hook.
    void apply(const quendalkit::Recipe& recipe, bool automatic, bool hadActiveRecipe);
    // Puts `before` back when `after` is still the current source.
    void undoTake(const std::string& before, const std::string& after);

    // "Desk applied · typing in French"
    const std::optional<std::string>& note() const { return note_.get(); }
    // "German is off. Typing language stayed the same."
    const std::optional<std::string>& skippedNote() const { return skippedNote_.get(); }
    const quendalkit::TypingLanguageRule& rule() const { return rule_; }
    // The last write of typing-language.json failed: the rule lives in memory only, the next
    // change writes it again, and the pages say so until a write lands.
    bool saveFailed() const { return saveFailed_.get(); }

  private:
    struct Listed {
        platform::keyboard::InputSource platform;
        Source source;
    };
    std::vector<Listed> keyboardSources() const;
    void observeSelection();
    // Writes the rule when it changed since `before`, or when the file is behind it.
    void saveIfChanged(const quendalkit::TypingLanguageRule& before);
    void save();

    std::shared_ptr<platform::keyboard::InputSources> service_;
    std::function<bool()> recipeActive_;
    quendalkit::RecipeWording::Locale locale_;
    quendalkit::JSONStore<quendalkit::TypingLanguageRule> store_;
    quendalkit::TypingLanguageRule rule_;
    runtime::Published<std::vector<Source>> sources_{this, {}};
    runtime::Published<std::optional<std::string>> note_{this, std::nullopt};
    runtime::Published<std::optional<std::string>> skippedNote_{this, std::nullopt};
    runtime::Published<bool> saveFailed_{this, false};
    std::vector<runtime::Subscription> observers_;
};

} // namespace recipesapp
