// The recipe details' two venue cards: the sharing card (where the recipe came from, the
// state of the user's shared copy, the share menu, and telling the shelf a taken setup is off)
// and the waiting-lines card (lines of a taken setup that were not applied, each with a way to
// switch it on now). Controls whose venue call is not installed are left out; "Switch on" stays
// visible but off, since its line still tells the user what is missing.

#include "Quendal/Recipes/SharingCard.h"
#include "Support/Unicode.h"

#include <exception>
#include <expected>
#include <string>
#include <utility>

#include "Quendal/Recipes/RecipesView.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Runtime/Runtime.h"
#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;
using quendalkit::Recipe;
using quendalkit::SkippedLine;

namespace {

// Said when the flag request failed in a way the venue call did not put into words.
constexpr const char* unreachableSentence = "Could not reach the shelf. Check your internet connection and try again.";

Element caption(std::string text) {
    return Text(std::move(text)).font(Brand::caption).foregroundStyle(Color::secondary());
}

Element secondaryButton(std::string title, std::function<void()> action) {
    return Button(std::move(title), std::move(action)).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary));
}

} // namespace

SharedChip sharedChip(std::string_view state) {
    switch (shelfState(state).value_or(ShelfState::checking)) {
    case ShelfState::public_: return {"Shared", StatusChip::good};
    case ShelfState::refused: return {"Not accepted", StatusChip::warn};
    case ShelfState::removed: return {"Taken down", StatusChip::warn};
    case ShelfState::checking:
    case ShelfState::held: break;
    }
    return {"Being checked", StatusChip::warn};
}

std::optional<std::string> provenanceText(const std::optional<TakeRecord>& take, bool hasAuthorsOriginal,
                                          bool changedByYou) {
    if (take)
        return "from " + support::unicode::isolated(take->handle) + " in Vennick" +
               (changedByYou ? " · changed by you" : "");
    if (hasAuthorsOriginal) return std::string("from a shared setup file");
    return std::nullopt;
}

Element ShareChoices::body() const {
    auto start = start_;
    return Menu("Share",
                {
                    Button("Publicly on Vennick", [start] { start(ShareMode::share()); }),
                    Button("As a file", [start] { start(ShareMode::file()); }),
                })
        .fixedSize();
}

// ---- sharing card

Element RecipesView::provenance(const Recipe& recipe) const {
    const auto take = vennick->state.get().take(recipe.id);
    const bool changed = take && recipes->hasChangedTakenCopy(recipe.id);
    const auto line = provenanceText(take, recipe.authorsOriginal.has_value(), changed);
    std::vector<Element> parts;
    if (line) parts.push_back(take ? caption(*line).lineLimit(2) : caption(*line));
    if (const auto record = vennick->state.get().sharedRecord(recipe.id)) {
        const auto& calls = vennick->calls();
        const SharedChip chip = sharedChip(record->state);
        const bool newer = calls.isNewerThanShared && calls.isNewerThanShared(*record);
        parts.push_back(HStack(center, 8,
                               {
                                   StatusChip(chip.text, chip.tone),
                                   newer ? caption("Your copy is newer than the shared one") : Empty(),
                                   newer && calls.share ? secondaryButton("Share the update",
                                                                          [self = *this, recipe, r = *record] {
                                                                              self.openShare(recipe,
                                                                                             ShareMode::update(r));
                                                                          })
                                                        : Empty(),
                               }));
    }
    return Group(Children(std::move(parts)));
}

Element RecipesView::sharingCard(const Recipe& recipe) const {
    const auto& calls = vennick->calls();
    const auto& records = vennick->state.get();
    const bool taken = records.take(recipe.id).has_value();
    const bool showsProvenance = taken || recipe.authorsOriginal || records.sharedRecord(recipe.id);
    const bool canShare = static_cast<bool>(calls.share);
    const bool canFlag = taken && calls.flag;
    if (!showsProvenance && !canShare && !canFlag) return Empty();
    Element actions = Empty();
    if (canShare || canFlag) {
        actions = HStack(center, 8,
                         {
                             canShare ? Element(make<ShareChoices>([self = *this, recipe](const ShareMode& mode) {
                                 self.openShare(recipe, mode);
                             }))
                                      : Empty(),
                             canFlag ? secondaryButton("Something is off with this shared setup",
                                                       [self = *this, recipe] { self.confirmFlag(recipe); })
                                     : Empty(),
                         });
    }
    return BrandCard({VStack(leading, 8, {SectionLabel("Sharing"), provenance(recipe), actions})});
}

void RecipesView::openShare(const Recipe& recipe, const ShareMode& mode) const {
    const auto share = vennick->calls().share;
    if (!share) return;
    if (*shell) (*shell)->showWindow(std::nullopt);
    share(recipe, mode);
}

void RecipesView::confirmFlag(const Recipe& recipe) const {
    if (!*shell) return;
    (*shell)->confirm(
        "Tell the shelf something is off with “" + support::unicode::isolated(recipe.name) + "”?",
        "It carries no text and no way to say who you are. Three different people saying so take it off the shelf. Your copy is not touched.",
        "Something is off", [self = *this, recipe] { self.flag(recipe); });
}

void RecipesView::flag(const Recipe& recipe) const {
    const auto take = vennick->state.get().take(recipe.id);
    if (!take || !vennick->calls().flag) return;
    // The call's own copy lives until its answer has come: the request may refer to what it holds.
    auto send = std::make_shared<const VenueState::Calls::Flag>(vennick->calls().flag);
    // The store lives as long as the application; the answer may come after this page has gone.
    quendalkit::RecipeStore* store = &recipes.get();
    const std::string name = recipe.name;
    auto answered = [send, store, name](std::expected<std::optional<std::string>, std::exception_ptr> result) {
        if (!result) store->setNotice(unreachableSentence, true);
        else if (*result) store->setNotice(**result, true);
        else
            store->setNotice("Thank you. The shelf knows something is off with “" + support::unicode::isolated(name) +
                             "”.");
    };
    runtime::Task<std::optional<std::string>> request;
    try {
        request = (*send)(take->vennickId);
    } catch (...) {
        answered(std::unexpected(std::current_exception()));
        return;
    }
    runtime::spawn(runtime::mainQueue(), std::move(request), std::move(answered));
}

// ---- waiting lines

Element RecipesView::waitingLinesCard(const Recipe& recipe) const {
    const auto lines = recipe.skipped();
    if (lines.empty()) return Empty();
    const bool canSwitch = static_cast<bool>(vennick->calls().switchOn);
    auto row = [self = *this, recipe, canSwitch](const SkippedLine& line) {
        return HStack(center, 8,
                      {
                          VStack(leading, 4,
                                 {
                                     Text(support::unicode::isolated(line.title)).font(Brand::subheadline),
                                     caption(line.reason).fixedSize(false, true),
                                 }),
                          Spacer(),
                          canSwitch
                              ? secondaryButton("Switch on", [self, line, recipe] { self.switchOn(line, recipe); })
                              : secondaryButton("Switch on", [] {})
                                    .disabled(true)
                                    .help("This version cannot fit shared setups to this Mac yet"),
                      });
    };
    return BrandCard({VStack(leading, 10,
                             {
                                 SectionLabel("Waiting lines"),
                                 ForEach(
                                     lines, [](const SkippedLine& l) { return l.id; }, row),
                             })});
}

void RecipesView::switchOn(const SkippedLine& line, const Recipe& recipe) const {
    const auto fit = vennick->calls().switchOn;
    if (!fit) return;
    if (!bar->flush()) return; // the save bar reports its own failure
    const auto stored = recipes->recipe(recipe.id);
    if (!stored) return;
    // A second press before the card redrew finds the line switched on already: nothing to do.
    bool waiting = false;
    for (const auto& l : stored->skipped()) waiting = waiting || l.id == line.id;
    if (!waiting) return;
    const bool changedByUser = recipes->hasChangedTakenCopy(stored->id);
    const auto fitted = fit(line.id, *stored);
    if (!fitted.recipe) {
        recipes->setNotice("“" + support::unicode::isolated(line.title) +
                               "” cannot be switched on yet: " + fitted.failure.value_or(line.reason),
                           true);
        return;
    }
    if (fitted.recipe->id != stored->id || !recipes->replaceTaken(*fitted.recipe)) {
        // Nothing of the line stays on this Mac when the recipe does not take it.
        if (fitted.undo) fitted.undo();
        recipes->setNotice("Could not save the recipe.", true);
        return;
    }
    // The user's own changes to the copy are not overwritten by applying it.
    if (recipes->activeID() == stored->id && !changedByUser) {
        const auto failures = recipes->apply(stored->id, false);
        if (refusedWhole(failures)) {
            // Nothing of the line went on: the recipe takes it back and it waits again, with
            // what the fit stored on this Mac gone too. A recipe that cannot even take it back
            // keeps naming what the fit stored.
            const bool back = recipes->replaceTaken(*stored);
            if (back && fitted.undo) fitted.undo();
            if (!back && fitted.saved) fitted.saved();
            recipes->setNotice(back ? "“" + support::unicode::isolated(line.title) +
                                          "” was not switched on: " + failures.front()
                                    : "“" + support::unicode::isolated(line.title) +
                                          "” is on in the recipe but not on this Mac: " + failures.front(),
                               true);
            return;
        }
        if (fitted.saved) fitted.saved();
        if (!failures.empty()) {
            // On in the recipe, but parts of it did not reach the live settings: the store said which.
            recipes->setNotice(
                "Switched on: " + support::unicode::isolated(line.title) + ". " + recipes->notice().value_or(""), true);
            return;
        }
    } else if (fitted.saved) {
        fitted.saved();
    }
    recipes->setNotice("Switched on: " + support::unicode::isolated(line.title) + ".");
}

} // namespace recipesapp
