/*
 * Draws the two ends of adding a shared section to a recipe: choosing the recipe, and the page
 * after it was saved. Both steps are views over one `TakeSession`; buttons call it or set its
 * stage, and its `busy`, `message` and `flag` values decide what is drawn next. The choice of
 * recipe is the exception: it lives in the first step's own `selected` state and reaches the
 * session only when "Add to" is pressed. Closures hold the session by shared pointer, so it
 * outlives the view that made them.
 */
#include "Support/Unicode.h"
#include <algorithm>
#include <string>
#include <vector>

#include "Quendal/Vennick/TakeFlowSteps.h"
#include "Quendal/Vennick/TakeFlowView.h"
#include "Quendal/Vennick/TakeReviewBlocks.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

namespace {

// Gives the ids in list order, as the value that the step watches for changes. Renaming a recipe
// leaves it equal; adding, deleting or reordering recipes doesn't.
std::vector<std::string> destinationIDs(const std::vector<quendalkit::Recipe>& recipes) {
    std::vector<std::string> ids;
    ids.reserve(recipes.size());
    for (const auto& r : recipes) ids.push_back(r.id.string());
    return ids;
}

// Returns a pointer into the given vector, valid only as long as that vector is unchanged, or null
// when no recipe has the id.
const quendalkit::Recipe* destinationRecipe(const std::vector<quendalkit::Recipe>& recipes, const std::string& id) {
    for (const auto& r : recipes)
        if (r.id.string() == id) return &r;
    return nullptr;
}

} // namespace

// Puts the active recipe at the front, followed by the others in the order `otherRecipes` gives
// them. The selection code below relies on this: taking the first entry means taking the active
// recipe if there is one.
std::vector<quendalkit::Recipe> SectionDestinationStep::choices(const quendalkit::RecipeStore& store,
                                                                const quendalkit::RecipeWording::Locale& locale) {
    std::vector<quendalkit::Recipe> out;
    if (auto active = store.active()) out.push_back(*active);
    for (auto& r : quendalkit::RecipeWording::otherRecipes(store.recipes(), store.activeID(), locale))
        out.push_back(std::move(r));
    return out;
}

// An empty store leads to a "Make a recipe" button. Otherwise there is a picker, and the
// description and "Add to" button join it once the selected id is found in the store.
Element SectionDestinationStep::body() const {
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    quendalkit::RecipeStore& store = recipes.get();
    const auto list = choices(store, locale.get());
    const bool busy = s->busy.get();
    std::vector<Element> items;
    items.push_back(PanelHeader("square.and.arrow.down", "Add to which recipe?", support::shown::title(s->title())));
    if (list.empty()) {
        items.push_back(Text("Make a recipe, then return here to add this section.").font(Brand::subheadline));
        items.push_back(Button("Make a recipe", [a = *shell] {
                            if (a) a->newRecipe();
                        }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)));
    } else {
        std::vector<Option<std::string>> options;
        for (const auto& r : list) options.push_back({r.id.string(), support::unicode::isolated(r.name)});
        // The binding works on a copy of the state handle, since it is used after this call. With
        // nothing selected it reads as an empty string, as a picker of strings has no other way to
        // say "none".
        auto sel = selected;
        Binding<std::string> binding([sel] { return sel->value_or(std::string()); },
                                     [sel](std::string id) { sel.set(std::move(id)); });
        items.push_back(Picker("Recipe", binding, std::move(options)).disabled(busy));
        // Looked up anew on each drawing, so a recipe deleted meanwhile gives null and its "Add
        // to" button goes away. The match is copied on the next lines because the pointer leads
        // into the store.
        const quendalkit::Recipe* chosen = *selected ? destinationRecipe(store.recipes(), **selected) : nullptr;
        if (chosen) {
            const quendalkit::Recipe recipe = *chosen;
            items.push_back(Text(s->destinationDescription(recipe)).font(Brand::subheadline).fixedSize(false, true));
            items.push_back(Button("Add to " + support::unicode::isolated(recipe.name),
                                   [session, id = recipe.id] { session->requestSection(id); })
                                .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                .keyboardShortcut(KeyboardShortcut::defaultAction())
                                .disabled(busy));
        }
    }
    items.push_back(takereview::sessionNeeds(*s));
    // "Put back your earlier settings." tells of a put-back done; any other message of a failure.
    if (const auto& message = s->message.get()) {
        if (*message == TakeSession::putBackEarlier) items.push_back(takereview::doneLine(*message));
        else items.push_back(takereview::messageLine(*s));
    }
    items.push_back(Button("Back",
                           [session] {
                               session->stage.set(TakeSession::Stage::review());
                               // The message belongs to the session, not to this step, so it would
                               // otherwise still be set when the review stage is drawn.
                               session->message.set(std::nullopt);
                           })
                        .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))
                        .disabled(busy));
    auto sel = selected;
    quendalkit::RecipeStore* storePtr = &store;
    return VStack(leading, 12, Children(std::move(items)))
        .onAppear([sel, storePtr, locale = locale.get()] {
            // Starts with the active recipe, then the first of the choices, then none. The choices
            // are worked out again here from the store, so they are current when the step appears,
            // not when it was built.
            if (auto active = storePtr->activeID()) sel.set(active->string());
            else if (auto first = choices(*storePtr, locale); !first.empty()) sel.set(first.front().id.string());
            else sel.set(std::nullopt);
        })
        .onChange(destinationIDs(list), [sel](const std::vector<std::string>&, const std::vector<std::string>& now) {
            // A selection that is still in the list is kept. With B selected and A, B, C changing
            // to A, C, the selection moves to A; with C selected it stays. When the first recipe
            // is made from an empty list, nothing was selected, so the new one is.
            if (*sel && std::find(now.begin(), now.end(), **sel) != now.end()) return;
            if (now.empty()) sel.set(std::nullopt);
            else sel.set(now.front());
        });
}

// Confirms the save and offers what can follow: undo, a look at the recipes, a return to the
// shelf, or a report. "Put back" is there only while the session holds something to undo.
Element SectionTakenStep::body() const {
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    seams::WindowNav* windows = &nav.get();
    // The subtitle names the part only for a session that came from a card, has its setup loaded
    // and yields a single part from `onlyPart`. Failing one of these, the header has none.
    std::optional<std::string> subtitle;
    if (std::holds_alternative<TakeSession::FromCard>(s->source()))
        if (const auto& setup = s->setup.get())
            if (auto only = quendalkit::sharedsection::onlyPart(setup->parts))
                subtitle = quendalkit::VennickWords::partTitle(quendalkit::sharedsection::rawValue(*only));
    std::vector<Element> items;
    items.push_back(PanelHeader("checkmark.circle", "Saved to " + support::unicode::isolated(recipeName_), subtitle));
    items.push_back(HStack(center, 8,
                           {
                               s->undoSection ? Element(Button("Put back", [session] { session->putSectionBack(); })
                                                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)))
                                              : Empty(),
                               Button("See recipes",
                                      [session, windows, a = *shell] {
                                          // The take is closed before the recipes are opened.
                                          // Whether the drawer is open is asked at the press, not
                                          // at drawing, so the recipes open in the drawer if it is
                                          // open then, and otherwise in the main window.
                                          closeTake(*session);
                                          if (windows->drawerOpen())
                                              windows->openDrawerSection(seams::AppPage::recipes());
                                          else if (a) a->showWindow(seams::AppPage::recipes().storageName());
                                      })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                               Button("Back to the shelf", [session] { closeTake(*session); })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
                           }));
    items.push_back(takereview::messageLine(*s));
    const auto& flag = s->flag.get();
    using Flag = TakeSession::Flag::Kind;
    // Once the report is in, the thanks replace the button, so it can't be sent twice from here.
    // The button is disabled while a report is being asked for, and after a failure it is enabled
    // again with the failure text below it.
    if (flag.kind == Flag::flagged) {
        items.push_back(
            Text("Thanks. The shelf has your report.").font(Brand::caption).foregroundStyle(Color::secondary()));
    } else {
        items.push_back(Button("Something is off", [session] { session->markSomethingOff(); })
                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                            .disabled(flag.kind == Flag::asking));
        if (flag.kind == Flag::failed && !flag.text.empty())
            items.push_back(
                Text(flag.text).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true));
    }
    return VStack(leading, 12, Children(std::move(items)));
}

} // namespace vennickapp
