/*
 * Draws the recipes page: the list with the active recipe first, or the details of the recipe
 * selected in the window's navigation. Each draw reads the recipes afresh from the store, and
 * buttons act on the store by id, so the page follows the store and keeps no list of its own.
 * Local state is limited to the last gear scan, whether the other recipes are unfolded, and the
 * version a go-back can be undone from. Outcomes of going back are written as the store's notice,
 * which noticeRow draws above either page.
 */
#include "Quendal/Recipes/RecipesView.h"
#include "Support/Unicode.h"

#include <string>
#include <utility>

#include "Quendal/Recipes/RecipeTypingLanguageRow.h"
#include "Quendal/Recipes/RenameRecipeSheet.h"
#include "Quendal/Recipes/WrapLayout.h"
#include "Quendal/Seams/SetAsideNote.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "Runtime/Runtime.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;
using quendalkit::DeviceSignature;
using quendalkit::Recipe;
namespace Wording = quendalkit::RecipeWording;

namespace {

// The separator goes before each item but the first: "Sound" and "Display" with ", " give "Sound,
// Display", one item stands alone, and an empty list gives empty text.
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
    return out;
}

const Font rowTitleFont = Font::system(17, FontWeight::semibold, FontDesign::rounded);

} // namespace

void RecipesView::refreshGear() const {
    // Without a gear source the scan is an empty list, so the rest of the page can read
    // scannedGear without asking whether scanning is possible.
    scannedGear.set(*gear ? (*gear)() : std::vector<quendalkit::DeviceSignature>{});
}

// The selected id is looked up on each draw. When the store no longer has that recipe the result
// is empty and the page falls back to the list. The gear is scanned on appearing and then at a
// fixed interval, so chips and status lines follow devices as they come and go, and leaving the
// page folds the other recipes again.
Element RecipesView::body() const {
    const std::optional<Recipe> selected =
        nav->selectedRecipe() ? recipes->recipe(*nav->selectedRecipe()) : std::nullopt;
    const std::optional<std::string> notice = recipes->notice();
    return VStack(leading, 14,
                  {
                      selected ? detailsHeader(*selected) : listHeader(),
                      notice ? noticeRow(*notice) : Empty(),
                      selected ? Empty() : setAsideRow(),
                      selected ? details(*selected) : recipeList(),
                  })
        .onAppear([self = *this] { self.refreshGear(); })
        .every(gearRefreshSeconds, [self = *this] { self.refreshGear(); })
        .onDisappear([self = *this] { self.othersExpanded.set(false); });
}

Element RecipesView::listHeader() const {
    // The shell's actions are optional, so the handler holds a copy and tests it when pressed;
    // without a shell the item does nothing.
    std::vector<Element> items{Button("Save this setup as a recipe", [a = *shell] {
        if (a) a->newRecipe();
    })};
    // The gear scan lives on the welcome page; the item is offered only where that page exists.
    if (const auto welcome = seams::AppPage::named("welcome")) {
        // The navigation object is captured by pointer and the page by value, as the handler runs
        // after this function has returned.
        seams::WindowNav* n = &nav.get();
        items.push_back(Button("Scan my gear", [n, page = *welcome] { n->setPage(page); }));
    }
    return PanelHeader("fork.knife", "Recipes", std::nullopt,
                       Menu("New recipe", Children(std::move(items))).fixedSize());
}

// Going back to the list only clears the selection; the body then finds no recipe and draws the
// list.
Element RecipesView::detailsHeader(const Recipe& recipe) const {
    seams::WindowNav* n = &nav.get();
    return VStack(leading, 14,
                  {
                      Button("Recipes", "chevron.left", [n] { n->setSelectedRecipe(std::nullopt); })
                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                      PanelHeader(recipe.symbol, support::unicode::isolated(recipe.name), std::nullopt,
                                  HStack(center, 8,
                                         {
                                             Button("Edit",
                                                    [a = *shell, recipe] {
                                                        // The sheet gets its own copy of the recipe as drawn
                                                        // here and saves by its id, so it does not depend on
                                                        // this view.
                                                        if (a) a->presentSheet(make<RenameRecipeSheet>(recipe));
                                                    })
                                                 .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                                             Button("Delete", ButtonRole::destructive,
                                                    [self = *this, recipe] { self.confirmDelete(recipe); })
                                                 .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                                         })),
                  });
}

// Deletes only after the person has confirmed. The handler keeps the id and not the recipe, since
// the answer may come much later, and the selection is cleared only if the store did delete.
void RecipesView::confirmDelete(const Recipe& recipe) const {
    quendalkit::RecipeStore* store = &recipes.get();
    seams::WindowNav* n = &nav.get();
    const quendalkit::UUID id = recipe.id;
    // Without a shell nobody can be asked, so nothing is deleted.
    if (!*shell) return;
    (*shell)->confirm("Delete “" + support::unicode::isolated(recipe.name) + "”?",
                      "Your current settings are not changed.", "Delete recipe", [store, n, id] {
                          // Refused, the recipe stays open with the store's words above it.
                          if (store->deleteRecipe(id)) n->setSelectedRecipe(std::nullopt);
                      });
}

// True only when the list holds the store's refusal text and nothing else. That text beside a
// part's name, or a part's name alone, means that some parts failed, which goToOriginal words
// differently.
bool refusedWhole(const quendalkit::RecipeStore::Failures& failures) {
    return failures == quendalkit::RecipeStore::Failures{std::string(quendalkit::RecipeStore::kRefusedToReplace)};
}

// Undoes a go-back by asking the store to go back once more, since the earlier version and the
// current one change places.
void RecipesView::undoGoBack() const {
    // The version is copied out before the state is cleared, so it can still be named below.
    // Clearing first also means that one go-back can be undone only once, whether or not the
    // attempt works.
    const std::optional<Recipe> version = *backUndo;
    backUndo.set(std::nullopt);
    if (!version) return;
    // The answer has three forms: no value when the go-back could not be done at all, an empty
    // list when everything went back, and otherwise the parts that failed.
    const auto failures = recipes->goBack(version->id);
    // A swap back that fails is said so, as the go-back itself would.
    if (!failures) {
        recipes->setNotice("Could not fully restore " + support::unicode::isolated(version->name) + ".", true);
    } else if (!failures->empty()) {
        recipes->setNotice("Could not fully restore " + support::unicode::isolated(version->name) + ". " +
                               joined(*failures, ", "),
                           true);
    } else {
        // The notice still says that the earlier version was restored, which is no longer true
        // after the undo.
        recipes->setNotice(std::nullopt);
    }
}

Element RecipesView::noticeRow(const std::string& notice) const {
    // A notice of something that did not happen is drawn as a failure, never with a check.
    const bool failed = recipes->noticeIsFailure();
    // One tint colours the icon, the background and a failure's text; a success keeps its text in
    // the primary colour.
    const Color tint = failed ? StatusChip::textColor(StatusChip::bad) : Color::green();
    bool canUndo = false;
    if (backUndo->has_value()) {
        // Undo is offered only while the stored recipe is still exactly what the go-back left. If
        // it was renamed, given other gear or deleted since, going back again would not return to
        // the state the person remembers, so the button disappears.
        const auto stored = recipes->recipe((*backUndo)->id);
        canUndo = stored && *stored == **backUndo;
    }
    // A plain pointer, since the dismiss handler needs only the store itself and not a copy of its
    // contents.
    quendalkit::RecipeStore* store = &recipes.get();
    return HStack(center, 8,
                  {
                      Image(failed ? "exclamationmark.triangle.fill" : "checkmark.circle.fill").foregroundStyle(tint),
                      VStack(leading, 2,
                             {
                                 Text(notice)
                                     .font(Brand::subheadline)
                                     .foregroundStyle(failed ? Fill(tint) : Fill(Color::primary()))
                                     .fixedSize(false, true),
                                 // Why the write under a refusal failed, in words.
                                 recipes->noticeCause() ? Element(Text(*recipes->noticeCause())
                                                                      .font(Brand::caption)
                                                                      .foregroundStyle(Color::secondary())
                                                                      .fixedSize(false, true))
                                                        : Empty(),
                             }),
                      Spacer(),
                      canUndo ? Element(Button("Undo", [self = *this] { self.undoGoBack(); })
                                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)))
                              : Empty(),
                      Button(Image("xmark"),
                             [self = *this, store] {
                                 // Both are cleared together: a kept backUndo would make Undo show
                                 // up again beside a later notice that has nothing to do with it.
                                 store->setNotice(std::nullopt);
                                 self.backUndo.set(std::nullopt);
                             })
                          .buttonStyle(BuiltinButtonStyle::plain)
                          .accessibilityLabel("Dismiss recipe message"),
                  })
        .padding(10)
        .background(RoundedRectangle(10, true).fill(tint.opacity(0.1)));
}

// Shown on the list page only. The store's load outcome picks the subject of the note, and
// dismissing goes to the store, so the note does not come back with the next draw.
Element RecipesView::setAsideRow() const {
    const auto kept = recipes->setAsideNotice();
    if (!kept) return Empty();
    quendalkit::RecipeStore* store = &recipes.get();
    return seams::setAsideNote(quendalkit::setAsideSubject(recipes->loadOutcome()), *kept,
                               "To put your recipes back, open Backups and restore a restore point from before this.",
                               [store] { store->dismissSetAsideNotice(); });
}

Element RecipesView::emptyState() const {
    return BrandCard({
        VStack(
            leading, 10,
            {
                Text("No recipes yet").font(Font::system(15, FontWeight::semibold, FontDesign::rounded)),
                Text(
                    "Set things up the way you like them for the gear on your desk, then press “New recipe” to save it. Make another when you travel and switch between them here, or from the menu-bar panel.")
                    .font(Brand::subheadline)
                    .foregroundStyle(Color::secondary())
                    .fixedSize(false, true),
                Button("Save this setup as a recipe",
                       [a = *shell] {
                           // The same action as the first item of the header's menu, so both ways
                           // lead into the new-recipe flow.
                           if (a) a->newRecipe();
                       })
                    .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
            }),
    });
}

// Puts together up to three pieces: the empty state, the active recipe's row and a foldable group
// of the rest. With three recipes and one active, that is one row and a group of two; with none
// active, all three are in the group.
Element RecipesView::recipeList() const {
    const auto& all = recipes->recipes();
    std::vector<Element> parts;
    if (all.empty()) parts.push_back(emptyState());
    // The key is the recipe's id, so the row's identity changes when another recipe becomes
    // active.
    if (const auto active = recipes->active()) parts.push_back(row(*active, true).id(Key(active->id.string())));
    // The active id is passed so that the recipe drawn above is left out here, and the locale so
    // that names can be ordered by its rules.
    const auto others = Wording::otherRecipes(all, recipes->activeID(), locale.get());
    // Without other recipes the fold is left out, so there is no heading over an empty group.
    if (!others.empty()) {
        Element rows = VStack(leading, 8,
                              {ForEach(
                                  others, [](const Recipe& r) { return r.id.string(); },
                                  [this](const Recipe& r) { return row(r, false); })})
                           .padding(EdgeInsets{8, 0, 0, 0});
        parts.push_back(
            DisclosureRow(Text(Wording::otherRecipesTitle(others.size())), {rows}, othersExpanded.binding()));
    }
    return Group(Children(std::move(parts)));
}

// One card holds two separate buttons: the label opens the details, and the button at the end
// applies the recipe without opening it. Both fold the list of other recipes.
Element RecipesView::row(const Recipe& recipe, bool active) const {
    seams::WindowNav* n = &nav.get();
    quendalkit::RecipeStore* store = &recipes.get();
    // The spacer fills the width and the rectangular content shape makes that gap part of the
    // button, so a press beside the name opens the details too.
    Element label =
        HStack(
            center, 10,
            {
                Image(recipe.symbol).font(Font::system(17)).foregroundStyle(Brand::accentText).frame(22, std::nullopt),
                VStack(leading, 4,
                       {
                           Text(support::unicode::isolated(recipe.name)).font(rowTitleFont),
                           Text(Wording::gearStatus(recipe, *scannedGear))
                               .font(Brand::caption)
                               .foregroundStyle(Color::secondary())
                               .lineLimit(1),
                       }),
                Spacer(),
            })
            .contentShape(Shape::rectangle());
    return BrandCard({
        HStack(center, 12,
               {
                   Button(label,
                          [self = *this, n, id = recipe.id] {
                              // Only the id is kept; the details are read from the store when the
                              // body draws again.
                              n->setSelectedRecipe(id);
                              self.othersExpanded.set(false);
                          })
                       .buttonStyle(BuiltinButtonStyle::plain)
                       .accessibilityHint("Open recipe details"),
                   active ? Element(StatusChip("Active", StatusChip::good)) : Empty(),
                   Button(active ? "Reapply" : "Apply",
                          [self = *this, store, id = recipe.id] {
                              (void)store->apply(id, false);
                              // Applying can make this the active recipe, which moves its row to
                              // the top, so the group it came from is folded.
                              self.othersExpanded.set(false);
                          })
                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
               }),
    });
}

// ---- details

Element RecipesView::gearCard(const Recipe& recipe) const {
    quendalkit::RecipeStore* store = &recipes.get();
    // Compares the recipe's devices with the last scan, so a chip can lag behind a plug being
    // pulled by up to one refresh interval.
    const auto present = recipe.gear(*scannedGear).present;
    std::vector<FlowChip> chips;
    for (const DeviceSignature& d : recipe.devices) {
        // A chip is on when its device equals one of those present. The recipe's own list is
        // walked, so missing gear still gets a chip, drawn as off.
        bool on = false;
        for (const auto& p : present) on = on || p == d;
        chips.push_back({std::string(d.symbol()), support::shown::name(d.name), on});
    }
    // Connected gear that the recipe does not hold yet. When there is none, the line with "Update
    // gear" is left out.
    const auto fresh = recipe.newGear(*scannedGear);
    std::vector<std::string> freshNames;
    for (const auto& d : fresh) freshNames.push_back(support::shown::name(d.name));
    // A recipe without devices has nothing whose arrival could trigger a switch, so the toggle is
    // disabled and its help says why.
    const bool untied = recipe.devices.empty();
    // The toggle reads the store by id on each read and not the recipe passed in, which is a copy
    // and would go on showing the old value after a change. A recipe deleted meanwhile reads as
    // off.
    Binding<bool> autoApply(
        [store, id = recipe.id] {
            auto r = store->recipe(id);
            return r && r->autoApply;
        },
        [store, id = recipe.id](bool on) { store->setAutoApply(id, on); });
    return BrandCard({
        VStack(leading, 10,
               {
                   VStack(leading, 5,
                          {
                              SectionLabel("Gear"),
                              untied ? Element(Text("Not tied to any gear").font(Brand::caption)) : Empty(),
                              FlowChips(std::move(chips)),
                          }),
                   fresh.empty() ? Empty()
                                 : HStack(center, 8,
                                          {
                                              Text("Newly connected · " + Wording::list(freshNames))
                                                  .font(Brand::caption)
                                                  .foregroundStyle(Color::secondary())
                                                  .lineLimit(1)
                                                  .help(Wording::list(freshNames)),
                                              Spacer(),
                                              Button("Update gear",
                                                     [self = *this, store, id = recipe.id] {
                                                         // Hands over the whole scan and not only the new
                                                         // devices. If the recipe holds a keyboard and a
                                                         // dock, and a keyboard and a microphone are
                                                         // connected now, the list passed is keyboard and
                                                         // microphone. The scan is read when the button is
                                                         // pressed, so it is the latest one.
                                                         store->setDevices(id, *self.scannedGear);
                                                     })
                                                  .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                                                  .help("Use the gear connected now"),
                                          }),
                   Toggle("Switch automatically", autoApply)
                       .toggleStyle(ToggleStyle::switchStyle)
                       .controlSize(ControlSize::small)
                       .disabled(untied)
                       .help(untied ? "Tie the recipe to gear first" : "Apply when all of this gear is connected"),
               }),
    });
}

Element RecipesView::historyCard(const Recipe& recipe) const {
    std::vector<Element> lines;
    lines.push_back(SectionLabel("Earlier version"));
    // Only the sections are compared, so versions that differ in some other field still count as
    // the same settings.
    if (recipe.previous && recipe.previous->sections == recipe.sections) {
        // Going back would change nothing: not offered.
        lines.push_back(Text("The earlier version holds the same settings as this one")
                            .font(Brand::caption)
                            .foregroundStyle(Color::secondary()));
    } else if (recipe.previous) {
        // The title is worded relative to the present moment, so the clock, calendar and locale
        // are passed in. The clock comes from the runtime and not from the system directly.
        const std::string title = Wording::goBackTitle(*recipe.previous, support::Date{runtime::clock().now()},
                                                       quendalkit::RecipeWording::Calendar::current(), locale.get());
        lines.push_back(Button(title, [self = *this, recipe] {
                            self.goBack(recipe);
                        }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    } else {
        lines.push_back(Text("No earlier version saved").font(Brand::caption).foregroundStyle(Color::secondary()));
    }
    // Both tests are needed: the recipe must carry an original, and the store must agree that
    // going to it is possible now.
    if (recipe.authorsOriginal && recipes->canGoToAuthorsOriginal(recipe.id)) {
        const auto& by = recipe.authorsOriginal->madeBy;
        // A missing or empty maker falls back to general words. With "Studio" as maker the button
        // reads "Go back to Studio’s original, as fitted to my gear".
        const std::string owner = by && !by->empty() ? *by + "’s" : "the author’s";
        lines.push_back(Button("Go back to " + owner + " original, as fitted to my gear", [self = *this, recipe] {
                            self.goToOriginal(recipe);
                        }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    }
    return BrandCard({VStack(leading, 8, Children(std::move(lines)))});
}

// All cards are built from the same recipe copy, taken in the body for this draw. Handlers that
// change something go through the store, and the next draw brings the new values.
Element RecipesView::details(const Recipe& recipe) const {
    return VStack(leading, 10,
                  {
                      gearCard(recipe),
                      BrandCard({make<RecipeTypingLanguageRow>(recipe)}),
                      sharingCard(recipe),
                      historyCard(recipe),
                      waitingLinesCard(recipe),
                  });
}

// Goes back to the earlier version and reports how it went. Only a complete go-back can be undone,
// so backUndo is set on that path alone.
void RecipesView::goBack(const Recipe& recipe) const {
    const auto failures = recipes->goBack(recipe.id);
    // No value means there was nothing to report on, so the notice and any earlier undo stay as
    // they are.
    if (!failures) return;
    if (!failures->empty()) {
        // An undo remembered from an earlier go-back must not appear beside this failure.
        backUndo.set(std::nullopt);
        recipes->setNotice("Could not fully restore " + support::unicode::isolated(recipe.name) + ". " +
                               joined(*failures, ", "),
                           true);
        return;
    }
    // Read from the store again because the recipe passed in is the copy from before the go-back.
    // noticeRow compares this value with the stored recipe, so the old copy would not match and
    // Undo would not be offered.
    backUndo.set(recipes->recipe(recipe.id));
    recipes->setNotice("Restored the earlier version of “" + support::unicode::isolated(recipe.name) + "”.");
}

// Has the same three kinds of answer as goBack, but a full success clears the notice without
// announcing anything and offers no undo.
void RecipesView::goToOriginal(const Recipe& recipe) const {
    const auto failures = recipes->goToAuthorsOriginal(recipe.id);
    if (!failures) return;
    // Gone back whole: a line left from an earlier attempt is no longer true.
    if (failures->empty()) {
        // Success is silent: the cards show the restored settings as soon as the page is drawn
        // again.
        recipes->setNotice(std::nullopt);
        return;
    }
    // Refused whole, nothing went back; otherwise the parts that did not.
    if (refusedWhole(*failures))
        recipes->setNotice(
            "Could not fully restore " + support::unicode::isolated(recipe.name) + ". " + failures->front(), true);
    else recipes->setNotice("Went back, except " + joined(*failures, ", "), true);
}

} // namespace recipesapp
