/*
 * Puts the store's pending switch to the user and passes the answer back. The presenter ties a
 * sheet to the store through a binding: the getter shows the open question, and the buttons answer
 * it with resolveSwitch. Neither view records the answer, so the store stays the one place that
 * knows whether a question is open.
 */
#include "Quendal/Recipes/AutoSwitchSheet.h"

#include <optional>

#include "QuendalKit/Recipes/RecipeWording.h"
#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;
using quendalkit::AutoSwitchChoice;
using quendalkit::PendingSwitch;
namespace wording = quendalkit::RecipeWording;

Element AutoSwitchSheet::choices() const {
    // The handlers run after this function returns, so they capture the store's pointer by value;
    // the store must outlive the sheet.
    quendalkit::RecipeStore* store = &recipes.get();
    // Side by side each button keeps its one-line width; stacked, a very long one may wrap.
    auto buttons = [&](bool sideBySide) {
        return Children({
            Button(wording::stay(pending_.currentName), [store] { store->resolveSwitch(AutoSwitchChoice::stay); })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                .keyboardShortcut(KeyboardShortcut::cancelAction())
                .fixedSize(sideBySide, true),
            Button(std::string(wording::switchWithoutSaving),
                   [store] { store->resolveSwitch(AutoSwitchChoice::switchWithoutSaving); })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                .fixedSize(),
            Button(wording::saveThenSwitch(pending_.currentName),
                   [store] { store->resolveSwitch(AutoSwitchChoice::saveThenSwitch); })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                .keyboardShortcut(KeyboardShortcut::defaultAction())
                .fixedSize(sideBySide, true),
        });
    };
    // The row is tried first and the column takes over when it is too wide. The sheet's width of
    // 560 less 24 of padding on each side leaves 512, which long recipe names can exceed.
    return ViewThatFits(Axis::horizontal, {HStack(center, 8, buttons(true)), VStack(leading, 8, buttons(false))});
}

Element AutoSwitchSheet::body() const {
    return VStack(leading, 14,
                  {
                      Text(wording::switchQuestionTitle(pending_.candidateName))
                          .font(Font::system(20, FontWeight::semibold, FontDesign::rounded)),
                      Text(wording::switchQuestionDetail(pending_.candidateName, pending_.currentName, pending_.parts))
                          .font(Brand::subheadline)
                          .foregroundStyle(Color::secondary())
                          .fixedSize(false, true),
                      choices(),
                  })
        .padding(24)
        .frame(width, std::nullopt, Alignment::leading())
        .interactiveDismissDisabled();
}

Element AutoSwitchPresenter::body() const {
    quendalkit::RecipeStore* store = &recipes.get();
    const bool hosts = hosts_;
    // A button's answer clears the pending switch before the sheet closes, so the setter then
    // finds no question and does not answer twice. A presenter that does not host reads none even
    // while a question stands.
    Binding<std::optional<PendingSwitch>> question(
        [store, hosts]() -> std::optional<PendingSwitch> { return hosts ? store->pendingSwitch() : std::nullopt; },
        [store](std::optional<PendingSwitch> now) {
            // Closed without an answer while the question stands: stay.
            if (!now && store->pendingSwitch()) store->resolveSwitch(AutoSwitchChoice::stay);
        });
    // The sheet needs a view to hang from; this one is clear, has no size and is hidden from
    // accessibility, so it adds nothing to the window.
    return Rectangle()
        .fill(Color::clear())
        .frame(0, 0)
        .accessibilityHidden()
        .sheet(
            question, [](const PendingSwitch& p) { return p.id(); },
            [](const PendingSwitch& p) { return make<AutoSwitchSheet>(p); });
}

} // namespace recipesapp
