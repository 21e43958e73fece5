/*
 * Draws three steps of a take: progress while its parts go on, the result with what can be done
 * next, and the choice of a single part. The bodies read the published values of the TakeSession,
 * and their buttons either set its `stage` or `sending` or call its operations, so the next screen
 * follows from session state. The part picker also keeps its own choice in `chosen`, which reaches
 * the session only when a take button is pressed. Button closures hold the session by shared_ptr,
 * so it lives as long as they do.
 */
#include "Quendal/Vennick/TakeFlowSteps.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Vennick/TakeFlowView.h"
#include "Quendal/Vennick/TakeReviewBlocks.h"
#include "QuendalKit/Vennick/ReviewGrouping.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
namespace words = quendalkit::VennickWords;

namespace {

// The width stays flexible and the height is fixed to what the text needs, so a long caption wraps
// instead of being cut off.
Element captionText(std::string text) {
    return Text(std::move(text)).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true);
}

} // namespace

// ---- Cook-in

std::string CookinStep::counter(std::size_t parts, int done) {
    // Counts the part in progress, not the finished ones: 3 parts with 0 done gives "1 of 3", and
    // with 3 done the upper bound keeps it at "3 of 3". No parts gives "1 of 1".
    const std::size_t m = std::max<std::size_t>(parts, 1);
    // A negative `done` is raised to 0 before the cast, because as an unsigned value it would wrap
    // around.
    const std::size_t k = std::min<std::size_t>(m, static_cast<std::size_t>(std::max(done, 0)) + 1);
    return std::to_string(k) + " of " + std::to_string(m);
}

Element CookinStep::body() const {
    const auto& parts = s->cookinParts.get();
    const int done = s->cookinDone.get();
    std::vector<Element> entries;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // `done` is both the number of finished parts and the index of the one in progress. With
        // three parts and `done` at 1, the chips read Done, Cookin’… and Waiting. The index is
        // made an int so that the comparison with `done` stays signed.
        const int index = static_cast<int>(i);
        Element chip = index < done    ? StatusChip("Done", StatusChip::good)
                       : index == done ? StatusChip("Cookin’…", StatusChip::warn)
                                       : StatusChip("Waiting", StatusChip::neutral);
        entries.push_back(Group({
            HStack(center, {Text(words::partTitle(parts[i])).font(Brand::headline), Spacer(), std::move(chip)}),
            i + 1 < parts.size() ? Divider() : Empty(),
        }));
    }
    const std::string detail = counter(parts.size(), done);
    const CookinLabelBuilder& label = *cookinLabel;
    // The label builder may be empty; the plain text then carries the same counter.
    Element busy = label ? label(detail) : Text(std::string("Cookin’… ") + detail).font(Brand::subheadline);
    return VStack(leading, 12,
                  {
                      PanelHeader("flame", "Cookin’ " + support::shown::title(s->title()), "Fitting it to your gear"),
                      BrandCard(Children(std::move(entries))),
                      HStack(center, 8, {std::move(busy), Spacer()}),
                  });
}

// ---- Done

DoneStep::DoneStep(std::shared_ptr<TakeSession> session)
    : s(this, std::move(session)), isMainWindow(this, seams::isMainWindowKey) {}

// `updated` is tested first, so an update that is also `savedOnly` still reads "is updated".
std::string DoneStep::title(const TakeSession::Applied& a) {
    return support::unicode::isolated(a.name) + " is " +
           (a.updated     ? "updated"
            : a.savedOnly ? "saved for later"
                          : "on");
}

std::string DoneStep::subtitle(const TakeSession& s) {
    std::string handle;
    // A file has no handle to name, so it returns before the lookup. A card or an update fills in
    // the handle below.
    if (std::holds_alternative<TakeSession::FromFile>(s.source())) return "Saved in your recipes, from a file";
    if (const auto* card = std::get_if<TakeSession::FromCard>(&s.source())) handle = card->card.cook.handle;
    if (const auto* update = std::get_if<TakeSession::Updating>(&s.source())) handle = update->record.handle;
    // A card or take record without a handle still names where it came from.
    if (handle.empty()) handle = "the shelf";
    return "Saved in your recipes, from " + support::shown::name(handle);
}

// Moves through the states of `sending`. "It works" only opens the preview, "Send report" is the
// press that calls sendReport, and "No thanks" puts back a default Sending. The flag for
// "Something is off" is a separate value, so its outcome is drawn under whichever sending state is
// showing.
Element DoneStep::didItWork() const {
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    using Sending = TakeSession::Sending::Kind;
    using Flag = TakeSession::Flag::Kind;
    const auto& sending = s->sending.get();
    const auto& flag = s->flag.get();
    std::vector<Element> items{
        Text("Did it work on your gear?").font(Brand::headline),
        captionText(
            "One press helps the next person with the same gear. It sends the same models-and-results report as the gear scan, and you see it first."),
    };
    switch (sending.kind) {
    case Sending::none:
        // "Something is off" is disabled while the flag is being asked about and once it is set,
        // so it cannot be raised twice from here. After a failed flag the button works again for
        // another try.
        items.push_back(HStack(center, 8,
                               {
                                   Button("It works",
                                          [session] {
                                              // Nothing leaves the Mac on this press: it records
                                              // the outcome `works` and switches the card to the
                                              // preview.
                                              session->sending.set(
                                                  TakeSession::Sending{TakeSession::Sending::Kind::preview,
                                                                       quendalkit::TakeReport::Outcome::works});
                                          })
                                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                                   Button("Something is off", [session] { session->markSomethingOff(); })
                                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                                       .disabled(flag.kind == Flag::asking || flag.kind == Flag::flagged),
                               }));
        break;
    case Sending::preview:
        // When there is no report text the preview shows an empty text, and the buttons below it
        // stay.
        items.push_back(Text(s->reportText().value_or(std::string()))
                            .font(Font::system(12, FontWeight::regular, FontDesign::monospaced))
                            .textSelection()
                            .fixedSize(false, true));
        items.push_back(captionText(
            "Models and results only: no serial numbers, no device nicknames, nothing about your clipboard, rules or files. It is sent once, when you press Send."));
        items.push_back(HStack(center, 8,
                               {
                                   Button("Send report", [session] { session->sendReport(); })
                                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                                   Button("No thanks", [session] { session->sending.set(TakeSession::Sending{}); })
                                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                               }));
        break;
    case Sending::sending:
        items.push_back(Text("Sending…").font(Brand::subheadline).foregroundStyle(Color::secondary()));
        break;
    case Sending::sent: items.push_back(StatusChip("Sent. Thank you", StatusChip::good)); break;
    case Sending::failed: items.push_back(StatusChip("Could not send. Nothing was sent", StatusChip::warn)); break;
    }
    // A failed flag is shown only when it carries a text; without one the card adds no line.
    if (flag.kind == Flag::flagged)
        items.push_back(captionText(
            "Thank you. The shelf knows something is off with this one. It carries no text and no way to say who you are."));
    else if (flag.kind == Flag::failed && !flag.text.empty())
        items.push_back(Text(flag.text).font(Brand::caption).foregroundStyle(Brand::accentText));
    return BrandCard(Children(std::move(items)));
}

Element DoneStep::body() const {
    const auto& applied = s->applied.get();
    // Until the session has a result there is nothing to describe, so the step is an empty stack.
    if (!applied) return VStack(leading, 12, {});
    const auto& a = *applied;
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    // The recipes button keeps this raw pointer, so the WindowNav behind it must outlive the
    // buttons drawn here.
    seams::WindowNav* windows = &nav.get();
    // Read while drawing and captured by value, so the press acts for the window the button was
    // drawn in.
    const bool inMain = *isMainWindow;
    std::vector<Element> card{
        Text(a.savedOnly
                 ? std::string(
                       "Nothing went on this Mac. Every line is waiting for gear or a plugin it does not have yet.")
                 : words::partList(a.parts))
            .font(Brand::subheadline)
            .fixedSize(false, true),
        captionText(
            "It is an ordinary recipe of yours now, so your changes to it save by themselves. Its menu under Recipes has two ways back: the version before your own last save, and the author’s original as fitted to your gear."),
    };
    if (!a.failed.empty()) {
        std::string list;
        // Joins the failures with commas and adds a full stop only when the last one brings none:
        // "a" and "b." become "a, b.", while "a" and "b" also end as "a, b.".
        for (const auto& f : a.failed) list += (list.empty() ? "" : ", ") + f;
        if (!list.ends_with('.')) list += '.';
        card.push_back(Text("Not applied: " + list)
                           .font(Brand::caption)
                           .foregroundStyle(Brand::accentText)
                           .fixedSize(false, true));
    }
    // Keyed by its own text, so a note keeps its identity when the notes around it change.
    for (const auto& note : a.notes) card.push_back(captionText(note).id(Key(note)));
    const bool isFile = std::holds_alternative<TakeSession::FromFile>(s->source());
    std::vector<Element> items{
        PanelHeader("checkmark.circle", title(a), subtitle(*s)),
        BrandCard(Children(std::move(card))),
        takereview::waitingCards(*s),
        takereview::sessionNeeds(*s),
    };
    // The question is asked only after a new take from the shelf that put something on. With
    // `savedOnly` nothing was applied, so there would be no result to judge.
    if (!isFile && !a.updated && !a.savedOnly) items.push_back(didItWork());
    // A put-back that could not be written says so here, where it was pressed.
    items.push_back(takereview::messageLine(*s));
    items.push_back(HStack(center, 8,
                           {
                               Button("See it in Recipes",
                                      [session, windows, inMain] {
                                          // The take is closed before the page changes because
                                          // TakeFlowHost draws the take in place of the page for
                                          // as long as the controller holds one. The captured
                                          // shared_ptr keeps the session alive through the call.
                                          closeTake(*session);
                                          // The window that showed the take shows the recipes.
                                          if (inMain) windows->setPage(seams::AppPage::recipes());
                                          else windows->openDrawerSection(seams::AppPage::recipes());
                                      })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                               a.updated ? Empty()
                                         : Button("Put everything back", [session] { session->putEverythingBack(); })
                                               .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                               Button("Back to the shelf", [session] { closeTake(*session); })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
                           }));
    return VStack(leading, 12, Children(std::move(items)));
}

// ---- One part

bool PartStep::canTake(const quendalkit::FitPlan& plan, const std::string& part) {
    // One line that is not off is enough to make a part takeable. A part with no lines in the plan
    // is not takeable, since any_of over no match is false.
    return std::any_of(plan.lines.begin(), plan.lines.end(),
                       [&](const auto& l) { return l.part == part && !l.state.isOff(); });
}

// Returned as a Group without a layout of its own, so that the body can offer the same buttons
// both as a row and as a column.
Element PartStep::buttons() const {
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    const auto part = *chosen;
    const bool update = std::holds_alternative<TakeSession::Updating>(s->source());
    // `part` is copied when the buttons are drawn, so a press takes the part shown as chosen at
    // that time. With none chosen the call does nothing, matching the disabled buttons.
    auto take = [session, part](bool tryNow) {
        if (part) session->requestPart(*part, tryNow);
    };
    return Group({
        Button("Save a copy", [take] { take(false); })
            .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
            .disabled(!part),
        Button("Add and try it now", [take] { take(true); })
            .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
            .disabled(!part),
        Button("Back",
               [session, update] {
                   // An update goes back to its review, and other sources go back to the detail
                   // page.
                   session->stage.set(update ? TakeSession::Stage::review() : TakeSession::Stage::detail());
               })
            .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
    });
}

Element PartStep::body() const {
    std::vector<Element> items;
    items.push_back(
        PanelHeader("square.and.arrow.down", "Take one part", "Find it under Saved by you when you use Copy from"));
    const auto& plan = s->plan.get();
    const auto& setup = s->setup.get();
    // A copy of the state handle for the closures below, which set the choice through it without
    // capturing the view.
    auto pick = chosen;
    // The rows need the setup for its parts and the plan for how each one fits. While either is
    // absent the card is left out, and the messages and buttons are still drawn.
    if (plan && setup) {
        std::vector<Element> rows;
        for (std::size_t i = 0; i < setup->parts.size(); ++i) {
            const std::string& p = setup->parts[i];
            const bool takeable = canTake(*plan, p);
            // An empty choice equals no part, so every row then shows the open circle.
            const bool isChosen = *chosen == std::optional<std::string>(p);
            std::vector<Element> lines{Text(words::partTitle(p)).font(Brand::headline)};
            for (const auto& line : plan->lines) {
                if (line.part != p) continue;
                quendalkit::ReviewLine review(line);
                std::string text = review.title;
                // The reason a line is off comes before its note. A line with both shows only the
                // reason, and one with neither shows just its title.
                if (review.offReason) text += ": " + *review.offReason;
                else if (review.note) text += ": " + *review.note;
                lines.push_back(captionText(std::move(text)).id(Key(line.id)));
            }
            // The row keeps its tap action even when the part cannot be taken, so the check has to
            // be made here; otherwise a dimmed part could be chosen.
            auto choose = [pick, p, takeable] {
                if (takeable) pick.set(p);
            };
            rows.push_back(
                HStack(top, 10,
                       {
                           Image(isChosen ? "largecircle.fill.circle" : "circle")
                               .foregroundStyle(takeable ? Fill(Brand::accentText) : Fill(Color::secondary()))
                               .onTapGesture(choose),
                           VStack(leading, 2, Children(std::move(lines))),
                           Spacer(8),
                       })
                    .contentShape(Shape::rectangle())
                    .onTapGesture(choose)
                    .opacity(takeable ? 1.0 : 0.6)
                    .accessibilityElement(Semantics::Children::combine)
                    .accessibilitySelected(isChosen)
                    .id(Key(p)));
            if (i + 1 < setup->parts.size()) rows.push_back(Divider());
        }
        items.push_back(BrandCard(Children(std::move(rows))));
    }
    items.push_back(takereview::messageLine(*s));
    if (const auto& note = s->presetNote.get())
        items.push_back(BrandCard({Text(*note).font(Brand::subheadline).fixedSize(false, true)}));
    // ViewThatFits takes the first layout that fits the width: the row when there is room, else
    // the column.
    items.push_back(ViewThatFits(Axis::horizontal, {HStack(center, 8, {buttons()}), VStack(leading, 8, {buttons()})}));
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    return VStack(leading, 12, Children(std::move(items))).onAppear([pick, session] {
        // A choice already made is kept when the step appears again, and without a plan there is
        // nothing to choose from.
        if (*pick || !session->plan.get()) return;
        std::optional<std::string> first;
        if (const auto& setup = session->setup.get())
            for (const auto& p : setup->parts)
                if (canTake(*session->plan.get(), p)) {
                    first = p;
                    break;
                }
        // Preselects the first takeable part in the setup's own order: if the first part has only
        // lines that are off and the second has one that is on, the second is picked. When none
        // can be taken the choice stays empty and both take buttons stay disabled.
        pick.set(first);
    });
}

} // namespace vennickapp
