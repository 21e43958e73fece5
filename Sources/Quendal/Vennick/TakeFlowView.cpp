/*
 * Puts a take on screen by mapping the session's stage to one step view. The session is the shared
 * state: buttons here write a new stage to it, start one of its tasks, or clear the controller's
 * take, and the next body reads the result. TakeFlowView draws the loading and failure cards
 * itself and hands the other stages to step views, of which DetailStep is defined here. Callbacks
 * hold a shared pointer to the session, so it has to be owned by one before these views are built.
 */
#include "Quendal/Vennick/TakeFlowView.h"
#include "Support/Unicode.h"

#include <string>
#include <vector>

#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Vennick/CountSheet.h"
#include "Quendal/Vennick/GearTags.h"
#include "Quendal/Vennick/ShelfCardView.h"
#include "Quendal/Vennick/TakeFlowSteps.h"
#include "Quendal/Vennick/TakeReviewBlocks.h"
#include "Quendal/Vennick/TakeReviewStep.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Runtime/Runtime.h"
#include "Runtime/Task.h"
#include "Support/RelativeDate.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
namespace words = quendalkit::VennickWords;
namespace sharedparts = quendalkit::sharedsection;

void closeTake(const TakeSession& s) {
    // Without a controller there is nothing to close. The setter may drop the controller's hold on
    // the session, so the buttons below call this through a pointer of their own, which keeps `s`
    // valid until it returns.
    if (auto c = s.controller()) c->take.set(nullptr);
}

namespace {

// Closing a take shows the venue page as it was before the take opened: the person's own
// shared setups (a preview of one of them) or the shelf.
bool closesOntoMine(const TakeSession& s) {
    // The venue page's route alone decides. Without a controller the answer is false, so the
    // button titles fall back to the shelf.
    auto c = s.controller();
    return c && c->route.get() == VennickController::Route::mine;
}

std::string backTitle(const TakeSession& s) { return closesOntoMine(s) ? "My shared setups" : "The shelf"; }

Element flowBackButton(const TakeSession& s, std::string title) {
    // The action can run long after this call returns, so it holds the session itself and not the
    // reference `s`.
    std::shared_ptr<const TakeSession> session = s.shared_from_this();
    return Button(HStack(center, 4, {Image("chevron.left"), Text(std::move(title))}).foregroundStyle(Brand::accentText),
                  [session] { closeTake(*session); })
        .buttonStyle(BuiltinButtonStyle::plain);
}

} // namespace

TakeFlowView::TakeFlowView(std::shared_ptr<TakeSession> session)
    : s(this, std::move(session)), isMainWindow(this, seams::isMainWindowKey) {}

Element TakeFlowView::loading() const {
    return VStack(
        leading, 12,
        {
            flowBackButton(*s, backTitle(*s)),
            BrandCard({HStack(center, 8,
                              {
                                  ProgressView().controlSize(ControlSize::small),
                                  Text("Opening it…").font(Brand::subheadline).foregroundStyle(Color::secondary()),
                              })}),
        });
}

// Shows the session's failure text with two ways out. Trying again runs load() on the same
// session, so its source is kept, while going back closes the take just as the button at the top
// does.
Element TakeFlowView::failed(const std::string& message) const {
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    return VStack(
        leading, 12,
        {
            flowBackButton(*s, backTitle(*s)),
            BrandCard({
                Text("This could not be opened").font(Font::system(15, FontWeight::semibold, FontDesign::rounded)),
                Text(message)
                    .font(Brand::subheadline)
                    .foregroundStyle(Color::secondary())
                    .fixedSize(false, true)
                    .textSelection(),
                HStack(
                    center,
                    {
                        Button("Try again",
                               [session] { runtime::spawn(runtime::mainQueue(), session->load(), [session](auto) {}); })
                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                        Button(closesOntoMine(*session) ? "Back to My shared setups" : "Back to the shelf",
                               [session] { closeTake(*session); })
                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
                    }),
            }),
        });
}

Element TakeFlowView::body() const {
    std::shared_ptr<TakeSession> session = s->shared_from_this();
    using Kind = TakeSession::Stage::Kind;
    // The kind picks the step and is also its identity and scroll key further down. A change of
    // stage within one kind, such as a second failure with another text, therefore keeps the same
    // key.
    const auto& stage = s->stage.get();
    Element step;
    switch (stage.kind) {
    case Kind::loading: step = loading(); break;
    case Kind::detail: step = make<DetailStep>(session); break;
    case Kind::match: step = make<MatchStep>(session); break;
    case Kind::review: step = make<ReviewStep>(session); break;
    case Kind::destination: step = make<SectionDestinationStep>(session); break;
    case Kind::cookin: step = make<CookinStep>(session); break;
    case Kind::done:
        // Two endings share the done stage. A saved section's name means that the section went
        // into a recipe and leads to SectionTakenStep; without a name the take ends in DoneStep.
        if (auto name = s->savedSection.get()) step = make<SectionTakenStep>(session, *name);
        else step = make<DoneStep>(session);
        break;
    case Kind::partPicker: step = make<PartStep>(session); break;
    case Kind::failed: step = failed(stage.text); break;
    }
    // Only the main window's copy asks the keep-count question or clears the request.
    const bool main = *isMainWindow;
    Binding<bool> asking([session, main] { return main && session->askCount.get(); },
                         [session, main](bool v) {
                             // A write from the drawer's copy is dropped, so it cannot take the
                             // question away while the main window is still asking it.
                             if (main) session->askCount.set(v);
                         });
    // Each step starts at the page's top.
    return VStack(leading, 14, {std::move(step).id(Key(static_cast<int>(stage.kind)))})
        .scrollsToTop(Key(static_cast<int>(stage.kind)))
        .sheet(asking, [session] { return make<CountSheet>(session); });
}

// ---- Detail

std::string DetailStep::byline(const TakeSession& s, quendalkit::Date now) {
    auto card = s.card();
    if (!card) {
        if (const auto* file = std::get_if<TakeSession::FromFile>(&s.source()))
            return support::unicode::isolated(file->name) + " · from a file on this Mac";
        // Neither a card nor a file: there is nothing to say, and the line stays empty.
        return {};
    }
    std::string out = ShelfCardView::cookLine(card->cook);
    // A date that does not parse leaves out only this piece; the cook and the keep count still
    // join up with one separator between them.
    if (auto updated = quendalkit::ShelfDates::parse(card->updatedAt))
        out += " · updated " + support::relativeDate(*updated, now);
    out += " · " + words::keeps(card->keeps);
    return out;
}

std::vector<quendalkit::ShelfRanking::GearFit> DetailStep::fits(const TakeSession& s,
                                                                const quendalkit::SharedSetup& setup) {
    using quendalkit::ShelfRanking::GearFit;
    // Holds one entry per relevant item in the same order, because body() hands this list to
    // GearTags beside the gear list. Skipping an item would shift the later entries onto the wrong
    // tags.
    std::vector<GearFit> out;
    const auto& gear = s.env.get().gear;
    for (const auto& item : setup.relevantGear()) {
        GearFit fit = GearFit::missing;
        // The search for the same model runs over all the gear before roles are looked at. With
        // devices A and B of one role and an item that asks for B, a single mixed pass would stop
        // at A with `sameKind`; this one goes on to B and gives `have`.
        for (const auto& device : gear)
            if (quendalkit::ShelfRanking::same(device.model, item.model)) {
                fit = GearFit::have;
                break;
            }
        if (fit == GearFit::missing) {
            // The item's role and the device's raw role value both go through normalizedRole, so
            // they are compared in one form. An item that matches neither by model nor by role
            // stays `missing`, as does every item when there is no gear.
            const std::string role = quendalkit::ShelfRanking::normalizedRole(item.role);
            for (const auto& device : gear)
                if (quendalkit::ShelfRanking::normalizedRole(device.role.rawValue) == role) {
                    fit = GearFit::sameKind;
                    break;
                }
        }
        out.push_back(fit);
    }
    return out;
}

Element DetailStep::body() const {
    TakeSession& session = s.get();
    std::shared_ptr<TakeSession> shared = session.shared_from_this();
    const bool isFile = std::holds_alternative<TakeSession::FromFile>(session.source());
    const bool isShelf = std::holds_alternative<TakeSession::FromCard>(session.source());
    const auto& setup = session.setup.get();
    const auto card = session.card();
    const bool canTake = session.canTake();

    // The loaded setup's parts come first, and the card's stand in until there is a setup. With
    // neither, the page has no kind line.
    std::optional<std::string> kind;
    if (setup) kind = sharedparts::kindLabel(setup->parts);
    else if (card) kind = sharedparts::kindLabel(card->parts);

    std::vector<Element> items;
    // A file comes from neither venue page, so its button names none.
    items.push_back(flowBackButton(session, isFile ? "Back" : backTitle(session)));
    items.push_back(
        VStack(leading, 3,
               {
                   Text(support::shown::title(session.title()))
                       .font(Font::system(22, FontWeight::semibold, FontDesign::rounded))
                       .lineLimit(3),
                   kind ? Element(Text(*kind).font(Brand::caption).foregroundStyle(Color::secondary())) : Empty(),
                   // "updated 30 seconds ago" goes on counting while the page is open.
                   TimelineView(1,
                                [shared](double at) {
                                    auto c = shared->controller();
                                    // The controller's clock is preferred, and the timeline's own
                                    // time serves only when there is no controller. The byline is
                                    // built anew on each tick, so its relative date moves on.
                                    const quendalkit::Date now = c ? c->date() : quendalkit::Date{at};
                                    return Text(byline(*shared, now))
                                        .font(Brand::caption)
                                        .foregroundStyle(Color::secondary())
                                        .fixedSize(false, true);
                                }),
               }));
    if (setup && !setup->line.empty())
        items.push_back(Text("“" + support::shown::line(setup->line) + "”")
                            .font(Brand::body)
                            .foregroundStyle(Color::secondary())
                            .fixedSize(false, true));
    if (session.isOwn && !canTake)
        items.push_back(
            Text("This is your own vennick. Only you can see it until it has been checked, so it cannot be taken yet.")
                .font(Brand::subheadline)
                .fixedSize(false, true));
    if (setup) {
        auto gear = setup->relevantGear();
        if (!gear.empty()) {
            items.push_back(SectionLabel("Made for"));
            items.push_back(GearTags(gear, fits(session, *setup)));
        }
    }
    // With `editable` false the lines come without switches, summary or change details. The page
    // can show a plan before the person has chosen to fit it.
    if (const auto& plan = session.plan.get()) items.push_back(takereview::groupedLines(session, *plan, false));
    // A shelf setup with a single part leaves nothing to pick, so the second button goes away. A
    // file keeps the button even with one part, and so does a shelf item whose setup has not been
    // loaded.
    const bool oneSectionFromShelf = isShelf && setup && sharedparts::onlyPart(setup->parts).has_value();
    items.push_back(HStack(center, 8,
                           {
                               Button("Fit to my gear", [shared] { shared->stage.set(TakeSession::Stage::match()); })
                                   .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                   .disabled(!canTake),
                               oneSectionFromShelf ? Empty()
                                                   : Button("Take one part", [shared] { shared->openPartPicker(); })
                                                         .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                                                         .disabled(!canTake),
                           }));
    Element detail = VStack(leading, 12, Children(std::move(items)));
    // An own item not public yet: the venue's verdict shows here when it comes.
    if (session.isOwn && !canTake)
        return std::move(detail).every(ownStateCheckSeconds, [shared] {
            // The result is ignored because what matters is the state that the refresh leaves in
            // the session. Once canTake() is true, body() returns the page without this timer and
            // the asking ends.
            runtime::spawn(runtime::mainQueue(), shared->refreshOwnCard(), [](auto) {});
        });
    return detail;
}

} // namespace vennickapp
