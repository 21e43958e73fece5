/*
 * Draws the typing-language row by matching the id stored in the recipe against the input sources
 * the language controller knows. That match decides the status line, the picker's options and
 * whether "Turn it on" is offered. A choice in the picker goes through select into the recipe
 * store, while the button goes through turnOn to the controller, so the one changes the recipe and
 * the other the Mac's input sources.
 */
#include "Quendal/Recipes/RecipeTypingLanguageRow.h"
#include "Support/Unicode.h"

#include <vector>

#include "Quendal/Seams/SettingsNotSaved.h"
#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;
using LanguageSource = TypingLanguageController::Source;

namespace {

// Marks the two states in which the recipe's choice cannot be used as it stands: turned off, or
// not on this Mac.
const Color amber = Color::dynamic(0x9A5B00, 0xF2B450);

} // namespace

// Stores the source's name beside its id, so that the row can still name it on a Mac where the
// source is not found. No id clears the choice, and an unknown id is stored without a name.
void RecipeTypingLanguageRow::select(const std::optional<std::string>& id) const {
    std::optional<std::string> name;
    if (id)
        for (const LanguageSource& s : language->sources())
            if (s.id == *id) {
                name = s.name;
                break;
            }
    recipes->setInputSource(recipe_.id, id, name);
}

void RecipeTypingLanguageRow::turnOn(const std::string& id) const {
    // Success needs no message. Without a shell there is no window to show the alert on, so a
    // failure then ends here too.
    if (language->enable(id) || !*shell) return;
    AlertRequest alert;
    alert.messageText = "Could not turn on this input source";
    alert.buttons = {AlertButton("OK")};
    alert.asSheet = true;
    (*shell)->alertOnMainWindow(std::move(alert));
}

Element RecipeTypingLanguageRow::body() const {
    const auto& sources = language->sources();
    // Stays null in two cases that the status tells apart: the recipe has no typing language, or
    // it has one that this Mac does not list.
    const LanguageSource* selected = nullptr;
    if (recipe_.inputSourceID)
        for (const LanguageSource& s : sources)
            if (s.id == *recipe_.inputSourceID) {
                selected = &s;
                break;
            }

    Element status;
    // A source found but off is named from the live list. One that is not found falls back to the
    // name saved in the recipe, then to the bare id.
    if (selected && !selected->enabled) {
        status = Text(selected->name + " is installed on this Mac but turned off.").foregroundStyle(amber);
    } else if (recipe_.inputSourceID && !selected) {
        status = Text(recipe_.inputSourceName.value_or(*recipe_.inputSourceID) + " is not on this Mac.")
                     .foregroundStyle(amber);
    } else {
        status = Text("Switches when this recipe is applied.").foregroundStyle(Color::secondary());
    }

    // The empty id stands for "Don’t change": no typing language.
    std::vector<Option<std::string>> options = {{"", "Don’t change"}};
    const auto enabledIDs = language->enabledIDs();
    // The list below holds enabled sources only. A stored choice that is off or not found is added
    // here, or the picker would have no option for its current value. An enabled one is skipped,
    // as it would appear twice.
    if (recipe_.inputSourceID && !enabledIDs.contains(*recipe_.inputSourceID)) {
        const std::string label = selected ? selected->name : recipe_.inputSourceName.value_or(*recipe_.inputSourceID);
        options.push_back({*recipe_.inputSourceID, label});
    }
    for (const LanguageSource& s : language->enabled()) options.push_back({s.id, s.name});

    const std::string current = recipe_.inputSourceID.value_or("");
    // The picker works with plain strings, so the empty id is turned back into no value before it
    // is stored; otherwise the recipe would ask for a source with an empty id.
    Binding<std::string> choice([current] { return current; },
                                [self = *this](std::string id) {
                                    self.select(id.empty() ? std::nullopt : std::optional<std::string>(std::move(id)));
                                });

    // The button appears only where pressing it can help: the source is found, is off, and the
    // controller says it can be enabled.
    const bool offerTurnOn = selected && !selected->enabled && selected->canEnable;
    // Copied because the pointer leads into the controller's list, which may have changed by the
    // time the button is pressed.
    const std::string selectedID = selected ? selected->id : std::string();
    Element row =
        HStack(center, 12,
               {
                   VStack(leading, 2,
                          {
                              Text("Typing language").font(Brand::subheadline).fontWeight(FontWeight::semibold),
                              status,
                          })
                       .font(Brand::caption),
                   Spacer(),
                   offerTurnOn ? Element(Button("Turn it on", [self = *this, selectedID] { self.turnOn(selectedID); })
                                             .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)))
                               : Empty(),
                   Picker("Typing language for " + support::unicode::isolated(recipe_.name), choice, std::move(options))
                       .labelsHidden()
                       .fixedSize(),
               });
    // The failure note is added under the row and does not replace it, so the picker stays usable.
    if (!language->saveFailed()) return row;
    return VStack(leading, 10, {std::move(row), seams::settingsNotSaved("which typing language you use")});
}

} // namespace recipesapp
