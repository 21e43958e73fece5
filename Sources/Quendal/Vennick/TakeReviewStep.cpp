/*
 * Draws the look a person gets before a take: the planned lines with their switches, any notes or
 * failure, and the buttons that go on or back out. An update swaps the header and the buttons for
 * a choice between the new version and the copy already there. The body reads everything from the
 * observed session, so a toggle made here comes back as a new plan. Buttons only call the session,
 * move its stage or close the flow; the take itself starts in requestApply.
 */
#include "Quendal/Vennick/TakeReviewStep.h"

#include <string>
#include <vector>

#include "Quendal/Vennick/TakeFlowView.h"
#include "Quendal/Vennick/TakeReviewBlocks.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;

// False until the setup has loaded, and for a file or an update even when it holds a single part.
bool ReviewStep::isShelfSection(const TakeSession& s) {
    const auto& setup = s.setup.get();
    return std::holds_alternative<TakeSession::FromCard>(s.source()) && setup &&
           quendalkit::sharedsection::onlyPart(setup->parts).has_value();
}

// The section case comes first because such a take asks for a recipe before it can apply anything.
// Without a plan there is no grouping, so the title falls through to the "Apply as" form.
std::string ReviewStep::takeTitle(const TakeSession& s) {
    if (isShelfSection(s)) return "Choose a recipe";
    if (auto g = s.grouping(); g && g->nothingCanGoOn()) return "Save it for later";
    return "Apply as “" + support::shown::title(s.title()) + "”";
}

// Each action captures a shared_ptr, so the session outlives this view while a button can still be
// pressed.
Element ReviewStep::buttons() const {
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    const auto primary = BrandButtonStyle(BrandButtonStyle::primary);
    if (std::holds_alternative<TakeSession::Updating>(s->source())) {
        return Group({
            Button("Take the update", [session] { session->requestApply(); })
                .buttonStyle(primary)
                .keyboardShortcut(KeyboardShortcut::defaultAction()),
            Button("Keep mine",
                   [session] {
                       // The flow stays open when keepMine returns false.
                       if (session->keepMine()) closeTake(*session);
                   })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
        });
    }
    // For a single shelf section canTake is not enough: sectionTake must also give a usable
    // result.
    bool enabled = s->canTake();
    if (isShelfSection(*s)) {
        auto take = s->sectionTake();
        enabled = enabled && take && take->usable();
    }
    return Group({
        Button(takeTitle(*s), [session] { session->requestApply(); }).buttonStyle(primary).disabled(!enabled),
        Button("Back", [session] { session->stage.set(TakeSession::Stage::match()); })
            .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
        Button("Not now", [session] { closeTake(*session); }).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
    });
}

Element ReviewStep::body() const {
    TakeSession& session = s.get();
    std::vector<Element> items;
    if (const auto* update = std::get_if<TakeSession::Updating>(&session.source())) {
        items.push_back(PanelHeader("arrow.triangle.2.circlepath", "Take the update?",
                                    "A new version of “" + support::shown::title(session.title()) + "” by " +
                                        support::shown::name(update->record.handle)));
        if (auto note = session.updateNote())
            items.push_back(Text("“" + support::shown::note(*note) + "”")
                                .font(Brand::body)
                                .foregroundStyle(Color::secondary())
                                .fixedSize(false, true));
        // Stays false when the record names no recipe or the store is out of reach, which gives
        // the shorter text.
        bool changed = false;
        if (update->record.recipeID)
            if (auto c = session.controller(); c && c->recipeStore())
                changed = c->recipeStore()->hasChangedTakenCopy(*update->record.recipeID);
        items.push_back(
            Text(changed ? "It replaces your copy, including your changes. Yours is kept as the earlier version."
                         : "It replaces your copy. Yours is kept as the earlier version.")
                .font(Brand::caption)
                .foregroundStyle(Color::secondary()));
    } else {
        items.push_back(PanelHeader("list.bullet.rectangle", "What will change",
                                    "Switch off anything you do not want. Nothing changes yet"));
    }
    if (const auto& plan = session.plan.get()) items.push_back(takereview::groupedLines(session, *plan, true));
    // Position 1 is just under the header, which both branches above push first. The settings note
    // is inserted there afterwards, so with both present the order is header, settings note,
    // put-back note.
    if (const auto& note = session.putBackNote.get()) items.insert(items.begin() + 1, takereview::doneLine(*note));
    // The before values moved under the open review (a recipe switched, a setting changed).
    if (const auto& note = session.settingsNote.get())
        items.insert(items.begin() + 1, Text(*note)
                                            .font(Brand::caption)
                                            .foregroundStyle(Color::secondary())
                                            .fixedSize(false, true)
                                            .accessibilityIdentifier("take.settingsChanged"));
    items.push_back(takereview::messageLine(session));
    // The buttons are built twice, as a row and as a column for when the row is too wide.
    items.push_back(ViewThatFits(Axis::horizontal, {HStack(center, 8, {buttons()}), VStack(leading, 8, {buttons()})}));
    return VStack(leading, 12, Children(std::move(items)));
}

} // namespace vennickapp
