/*
 * Builds the two sheets that create and edit a recipe, with the name trimming, icon row and
 * failure line they share. Each sheet keeps its edits in its own view state, fills that state when
 * it appears, and touches the recipe store only when its save button is pressed. A store that
 * accepts closes the sheet; a store that refuses leaves it open, and takeRefusal moves the reason
 * from the store into the sheet's problem line. Cancel just dismisses, so the edits are dropped
 * with the sheet.
 */
#include "Quendal/Recipes/RecipeSheets.h"
#include "Quendal/Recipes/NewRecipeSheet.h"
#include "Quendal/Recipes/RenameRecipeSheet.h"

#include <utility>

#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;
using quendalkit::DeviceSignature;

// Both sheets use this to decide whether saving is allowed and again for the name they hand to the
// store, so the two cannot disagree. A name of blanks alone becomes empty.
std::string trimmedName(std::string_view name) { return support::unicode::trimmedWhiteSpaceAndNewlines(name); }

namespace {

// The store's refusal of what a sheet asked, for the sheet to say where it was pressed: the plain
// refusal leaves the store's notice, so that it does not stay above every recipe's page once the
// sheet is gone.
std::string takeRefusal(quendalkit::RecipeStore& store) {
    // The text is copied before the notice is cleared below. If the store refused without leaving
    // a notice, the general could-not-save text stands in, so the sheet has something to show.
    const std::string text = store.notice().value_or(std::string(quendalkit::RecipeStore::kCouldNotSave));
    // Only the general text is cleared. A more specific notice stays in the store as well and goes
    // on showing above the recipe pages.
    if (store.notice() == quendalkit::RecipeStore::kCouldNotSave) store.setNotice(std::nullopt);
    return text;
}

} // namespace

Element iconRow(Binding<std::string> symbol) {
    std::vector<Element> buttons;
    // Read once, so that all tiles in this pass are compared with the same choice. A symbol that
    // is not in recipeSymbols simply leaves no tile filled.
    const std::string chosen = symbol.get();
    for (std::string_view s : recipeSymbols) {
        const std::string name(s);
        const bool on = name == chosen;
        Element tile = Image(name)
                           .font(Font::system(15))
                           .foregroundStyle(on ? Fill(Color::white()) : Fill(Color::primary()))
                           .frame(34, 34)
                           .background(RoundedRectangle(9, true).fill(on ? Fill(Brand::violet)
                                                                         : Fill(Color::primary().opacity(0.07))));
        // The handler holds its own copies of the binding and the name, since it runs long after
        // this loop has ended. The name also serves as the key that tells one button from its
        // neighbours.
        buttons.push_back(Button(tile, [symbol, name] { symbol.set(name); })
                              .buttonStyle(BuiltinButtonStyle::plain)
                              .accessibilityLabel(name)
                              .id(Key(name)));
    }
    return HStack(center, 6, Children(std::move(buttons)));
}

namespace {

const Font sheetTitleFont = Font::system(20, FontWeight::semibold, FontDesign::rounded);

// Why the sheet's save did not happen, drawn as a failure above its buttons.
Element sheetProblem(const std::optional<std::string>& problem) {
    // No problem gives an empty element, so callers can place the line in their stack without a
    // condition.
    if (!problem) return Empty();
    const Color tint = StatusChip::textColor(StatusChip::bad);
    return HStack(center, 6,
                  {
                      Image("exclamationmark.triangle.fill").foregroundStyle(tint),
                      Text(*problem).font(Brand::subheadline).foregroundStyle(tint).fixedSize(false, true),
                  });
}

// Lets a checkbox work on one member of a set held in view state. The getter looks the value up on
// each read, and the setter changes only that value, so several checkboxes can share one set.
// Setting the same state twice does no harm, as inserting a present value or erasing a missing one
// leaves a set as it was.
template <class T> Binding<bool> memberOf(const State<std::set<T>>& set, T value) {
    return Binding<bool>([set, value] { return set->contains(value); },
                         [set, value](bool on) {
                             set.mutate([&](std::set<T>& s) {
                                 if (on) s.insert(value);
                                 else s.erase(value);
                             });
                         });
}

} // namespace

// ---- new recipe

NewRecipeSheet::NewRecipeSheet(std::vector<DeviceSignature> connected, std::function<bool()> flush,
                               std::optional<std::string> lastPresetName)
    : dismiss(this, env::dismiss), connected_(std::move(connected)), flush_(std::move(flush)),
      lastPresetName_(std::move(lastPresetName)) {}

// Sets the starting choices when the sheet appears: everything that can be saved and all connected
// gear is ticked, and the person unticks what does not belong. Running it again puts back those
// defaults and loses earlier ticks.
void NewRecipeSheet::prepare() const {
    std::set<std::string> keys;
    bool hasDisplay = false;
    for (const auto& entry : recipes->surfaceList()) {
        // The display entry is held back here because it is ticked only under the extra condition
        // below.
        if (entry.key == "display") hasDisplay = true;
        else keys.insert(entry.key);
    }
    // Display settings start ticked only when a last preset name was handed in. For a list of
    // "display" and "audio" without such a name, only "audio" is ticked; the display box is still
    // offered and can be ticked by hand.
    if (hasDisplay && lastPresetName_) keys.insert("display");
    includes.set(std::move(keys));
    std::set<std::string> ids;
    // Devices are remembered by id, the same value the checkboxes and save use to match them.
    for (const auto& d : connected_) ids.insert(d.id());
    gear.set(std::move(ids));
}

// Runs the steps in a fixed order: flush first, then collect the gear, then create. The sheet
// closes only after the store has accepted the recipe.
void NewRecipeSheet::save() const {
    // The flush comes before the store is asked for anything; when it reports false, nothing is
    // created and the sheet stays open. Without a flush function the save goes straight on.
    if (flush_ && !flush_()) return;
    std::vector<DeviceSignature> devices;
    // Walks the connected list rather than the set of ids, because the store needs whole
    // signatures; it also keeps them in the order the sheet shows.
    for (const auto& d : connected_)
        if (gear->contains(d.id())) devices.push_back(d);
    // The switch can still be on after the last device was unticked, since its checkbox is then
    // disabled and not reset. Without this test a recipe with no gear would be created as
    // automatic.
    const bool automatic = *autoSwitch && !gear->empty();
    // Refused, the sheet stays open with the store's words, and the list is as it was.
    if (!recipes->create(trimmedName(*name), *symbol, *includes, std::move(devices), automatic)) {
        // The store's words are moved into the sheet, where the button was pressed.
        problem.set(takeRefusal(*recipes));
        return;
    }
    // Clears the line a refused attempt may have left before the sheet goes away.
    problem.set(std::nullopt);
    (*dismiss)();
}

Element NewRecipeSheet::body() const {
    std::vector<Element> parts;
    parts.push_back(SectionLabel("What to save"));
    for (const auto& entry : recipes->surfaceList())
        parts.push_back(Toggle(Text(entry.title).font(Brand::body), memberOf(includes, entry.key))
                            .toggleStyle(ToggleStyle::checkbox)
                            .id(Key(entry.key)));

    std::vector<Element> gearLines;
    gearLines.push_back(SectionLabel("Gear this recipe is for"));
    // With no devices the loop below adds no line, so this text takes the place of the list.
    if (connected_.empty())
        gearLines.push_back(
            Text(
                "Nothing external is connected, so this recipe will not be tied to gear. You can add it later with “Update gear”.")
                .font(Brand::caption)
                .foregroundStyle(Color::secondary())
                .fixedSize(false, true));
    // One checkbox per device, tied to the set of chosen ids through memberOf, so unticking the
    // last one also disables the automatic switch beneath.
    for (const auto& d : connected_)
        gearLines.push_back(
            Toggle(HStack(center, 6,
                          {Image(std::string(d.symbol())).foregroundStyle(Color::secondary()).frame(18, std::nullopt),
                           Text(d.name).font(Brand::body)}),
                   memberOf(gear, d.id()))
                .toggleStyle(ToggleStyle::checkbox)
                .id(Key(d.id())));
    gearLines.push_back(
        Toggle(Text("Switch to it automatically when all of this gear is connected").font(Brand::caption),
               autoSwitch.binding())
            .toggleStyle(ToggleStyle::checkbox)
            .disabled(gear->empty()));

    // Gear is no condition for saving: a recipe needs a name that is more than white space and at
    // least one thing to save, but it may be tied to no device.
    const bool canSave = !trimmedName(*name).empty() && !includes->empty();
    return VStack(leading, 14,
                  {
                      Text("New recipe").font(sheetTitleFont),
                      TextField("Name, e.g. Home desk or On the road", name.binding())
                          .textFieldStyle(TextFieldStyle::roundedBorder)
                          .font(Brand::body),
                      VStack(leading, 6, {SectionLabel("Icon"), iconRow(symbol.binding())}),
                      VStack(leading, 6, Children(std::move(parts))),
                      VStack(leading, 6, Children(std::move(gearLines))),
                      sheetProblem(*problem),
                      HStack(center, 8,
                             {
                                 Spacer(),
                                 Button("Cancel", [self = *this] { (*self.dismiss)(); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                                 Button("Save recipe", [self = *this] { self.save(); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                     .keyboardShortcut(KeyboardShortcut::defaultAction())
                                     .disabled(!canSave),
                             }),
                  })
        .padding(24)
        .frame(520, std::nullopt, Alignment::leading())
        .onAppear([self = *this] { self.prepare(); });
}

// ---- rename

RenameRecipeSheet::RenameRecipeSheet(quendalkit::Recipe recipe)
    : dismiss(this, env::dismiss), recipe_(std::move(recipe)) {}

// The sheet edits copies of the name and symbol and writes both in one rename call, addressed by
// the recipe's id. The symbol needs no check, since the row offers fixed choices; the name must
// not be empty once trimmed.
Element RenameRecipeSheet::body() const {
    const bool canSave = !trimmedName(*name).empty();
    quendalkit::RecipeStore* store = &recipes.get();
    return VStack(
               leading, 14,
               {
                   Text("Edit recipe").font(sheetTitleFont),
                   TextField("Name", name.binding()).textFieldStyle(TextFieldStyle::roundedBorder).font(Brand::body),
                   iconRow(symbol.binding()),
                   sheetProblem(*problem),
                   HStack(center, 8,
                          {
                              Spacer(),
                              Button("Cancel", [self = *this] { (*self.dismiss)(); })
                                  .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                              Button("Save",
                                     [self = *this, store] {
                                         // Refused, the sheet stays open with the store's words.
                                         if (!store->rename(self.recipe_.id, trimmedName(*self.name), *self.symbol)) {
                                             // Leaving here keeps the typed name and chosen icon
                                             // in place, so the person can press Save again.
                                             self.problem.set(takeRefusal(*store));
                                             return;
                                         }
                                         (*self.dismiss)();
                                     })
                                  .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                  .keyboardShortcut(KeyboardShortcut::defaultAction())
                                  .disabled(!canSave),
                          }),
               })
        .padding(24)
        .frame(500, std::nullopt, Alignment::leading())
        .onAppear([self = *this] {
            // The fields start from the recipe the sheet was given. They are filled on appearing
            // and not on each draw, which would overwrite what is being typed.
            self.name.set(self.recipe_.name);
            self.symbol.set(self.recipe_.symbol);
        });
}

} // namespace recipesapp
