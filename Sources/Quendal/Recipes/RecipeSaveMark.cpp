/*
 * Turns the state of the save bar and the recipe store into the capsule the person sees. Data goes
 * one way: SaveMarkFacts::of takes a snapshot of both objects, SaveMarkLook::of works out label,
 * tone and flags from that snapshot alone, and RecipeSaveMark::body draws the result. The body
 * also opens and closes the changes popover and passes new confirmations and failures to the
 * presenter to be spoken. SaveBarProblemPresenter stands apart from that path and shows the save
 * bar's problem as an alert.
 */
#include "Quendal/Recipes/RecipeSaveMark.h"
#include "Support/Unicode.h"

#include "Quendal/Recipes/CookinIndicator.h"
#include "Quendal/Recipes/RecipeChangesPopover.h"
#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;
using Tone = SaveMarkLook::Tone;

SaveMarkFacts SaveMarkFacts::of(const quendalkit::SaveBarController& bar, const quendalkit::RecipeStore& recipes) {
    SaveMarkFacts f;
    f.saveFailed = bar.saveFailed();
    f.pending = bar.pending();
    f.confirmation = bar.confirmation();
    f.hasStartupParts = !bar.startupParts().empty();
    f.notPutBack = recipes.isUnsettled();
    const auto unadded = bar.unaddedSections();
    // Only the first unadded section is named, because the label has room for one part; the
    // optional stays empty when there is none, and SaveMarkLook::of tests for that.
    if (!unadded.empty()) f.firstUnaddedPart = recipes.title(unadded.front().recipePart);
    f.changedCount = bar.changedSections().size();
    // Without an active recipe the default "No recipe" stays, so the label code can join
    // activeName to other text with no check of its own. The name is isolated so that its writing
    // direction does not disturb the words put around it.
    if (auto active = recipes.active()) f.activeName = support::unicode::isolated(active->name);
    return f;
}

SaveMarkLook SaveMarkLook::of(const SaveMarkFacts& f) {
    SaveMarkLook look;
    // A confirmation counts as something to review only when it can be undone. A plain
    // confirmation, or a save that is merely waiting, leaves the mark without a button.
    look.hasDetails = f.saveFailed || f.notPutBack || f.changedCount > 0 || (f.confirmation && f.confirmation->canUndo);
    // A failure outranks a waiting save: with pending and saveFailed both true the plain dot is
    // drawn, so the mark does not look busy beside a failure label.
    look.showsIndicator = f.pending && !f.saveFailed && !f.notPutBack;

    // The first case that holds gives the label, so the order is the priority. With pending false,
    // no confirmation, no startup parts, no unadded part and changedCount 1, a recipe Desk reads
    // "Desk · 1 change"; with 3 it reads "Desk · 3 changes".
    if (f.notPutBack) look.label = f.activeName + " · " + RecipeSaveMark::notPutBack;
    else if (f.saveFailed) look.label = RecipeSaveMark::notSaved;
    else if (f.pending) look.label = CookinLabel::word;
    else if (f.confirmation) look.label = f.confirmation->message;
    else if (f.hasStartupParts) look.label = f.activeName + " · Review changes";
    else if (f.firstUnaddedPart) look.label = *f.firstUnaddedPart + " isn't in " + f.activeName;
    else if (f.changedCount > 0)
        look.label =
            f.activeName + " · " + std::to_string(f.changedCount) + (f.changedCount == 1 ? " change" : " changes");
    else look.label = f.activeName;

    // Keep this order in step with the label's chain above, or the colour would speak of another
    // state than the words do.
    if (f.saveFailed || f.notPutBack) look.tone = Tone::failed;
    else if (f.pending) look.tone = Tone::busy;
    else if (f.confirmation) look.tone = Tone::confirmed;
    else if (f.firstUnaddedPart || f.hasStartupParts) look.tone = Tone::review;
    else look.tone = Tone::quiet;
    return look;
}

Color SaveMarkLook::color(Tone tone) {
    switch (tone) {
    case Tone::failed: return StatusChip::textColor(StatusChip::bad);
    case Tone::busy: return Brand::accentText;
    case Tone::confirmed: return StatusChip::textColor(StatusChip::good);
    case Tone::review: return StatusChip::textColor(StatusChip::warn);
    case Tone::quiet: return Color::secondary();
    }
    // Reached only by a value outside the enumerators; it gives the function a result on every
    // path.
    return Color::secondary();
}

Element RecipeSaveMark::contents(const SaveMarkLook& look) const {
    const Color color = SaveMarkLook::color(look.tone);
    Element dot = look.showsIndicator ? make<CookinIndicator>() : Circle().fill(color).frame(6, 6);
    return HStack(center, 5,
                  {
                      std::move(dot),
                      Text(look.label)
                          .font(Brand::caption)
                          .fontWeight(FontWeight::semibold)
                          .lineLimit(1)
                          .truncationMode(TruncationMode::tail),
                      look.hasDetails ? Element(Image("chevron.down").font(Brand::caption2)) : Empty(),
                  })
        .foregroundStyle(color)
        .padding(EdgeInsets{4, 8, 4, 8})
        .background(Capsule(true).fill(color.opacity(0.1)))
        .accessibilityElement(Semantics::Children::ignore)
        .accessibilityLabel(look.label)
        .help(look.label);
}

Element RecipeSaveMark::body() const {
    const SaveMarkLook look = SaveMarkLook::of(SaveMarkFacts::of(*bar, *recipes));
    Element mark = look.hasDetails ? Button(contents(look), [self = *this] { self.showing.set(!*self.showing); })
                                         .buttonStyle(BuiltinButtonStyle::plain)
                                         .accessibilityHint(hint)
                                   : contents(look);
    // A null speaker is how a quiet mark is expressed: the handlers below capture the pointer and
    // test it before they speak.
    Presenter* speaker = *announces ? &presenter.get() : nullptr;
    // The popover hangs on a container that stays the same whether the mark is a button or
    // not, so that it does not close and open again when the mark changes kind.
    return ZStack({std::move(mark)})
        .popover(showing.binding(), arrowEdge_, [] { return make<RecipeChangesPopover>(); })
        .onChange(bar->confirmation(),
                  [speaker](const std::optional<quendalkit::SaveBarController::Confirmation>&,
                            const std::optional<quendalkit::SaveBarController::Confirmation>& now) {
                      // A confirmation that goes away also counts as a change, but there is
                      // nothing to say then, so only a present one is announced.
                      if (now && speaker) speaker->announce(now->message);
                  })
        .onChange(bar->saveFailed(),
                  [speaker](bool was, bool now) {
                      // Spoken only on the step from false to true, so the end of a failure stays
                      // silent.
                      if (now && !was && speaker) speaker->announce(notSaved);
                  })
        // With nothing left to review the popover would be empty: it closes.
        .onChange(look.hasDetails, [self = *this](bool, bool now) {
            if (!now && *self.showing) self.showing.set(false);
        });
}

Element SaveBarProblemPresenter::body() const {
    quendalkit::SaveBarController* b = &bar.get();
    // Whether the alert shows is derived from the problem itself, with no flag to keep in step:
    // closing the alert clears the problem, and a request to show it is ignored.
    Binding<bool> showing([b] { return b->problem().has_value(); },
                          [b](bool on) {
                              if (!on) b->setProblem(std::nullopt);
                          });
    // The alert needs a view to hang on; this one has no size, no colour and no place in the
    // accessibility tree.
    return Rectangle()
        .fill(Color::clear())
        .frame(0, 0)
        .accessibilityHidden()
        .alert(b->problem().value_or(""), showing, {AlertButton("OK")});
}

} // namespace recipesapp
