/*
 * Builds the page of the user's own shared setups and the sheet that takes one of them down. The
 * page's body asks the controller to refresh, then draws from what the controller holds: `mine`
 * for the cook record and the cards, `state` for the milestones and the records that tie a card to
 * a recipe. Buttons start main-queue jobs that hold the controller themselves, so they don't
 * depend on the page. A take-down passes from a row to the shell, to the sheet, and to a job that
 * ends in either a refresh and a dismissal or a failure text on the sheet.
 */
#include "Quendal/Vennick/MySharedSetups.h"

#include "Quendal/Vennick/MilestoneBurger.h"
#include "Quendal/Vennick/NoticesBar.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Support/ShownText.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
using quendalkit::ShelfCard;
using quendalkit::ShelfState;
namespace words = quendalkit::VennickWords;

namespace {

const Font mineTitleFont = Font::system(15, FontWeight::semibold, FontDesign::rounded);

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a state is added. The return after it covers a value outside the five.
StatusChip::Tone mineTone(ShelfState s) {
    switch (s) {
    case ShelfState::public_: return StatusChip::good;
    case ShelfState::checking:
    case ShelfState::held: return StatusChip::warn;
    case ShelfState::refused: return StatusChip::bad;
    case ShelfState::removed: return StatusChip::neutral;
    }
    return StatusChip::neutral;
}

// The reason with its first character upper-cased, the rest as it was.
std::string mineCapitalised(const std::string& reason) {
    // The first character is taken as a grapheme, not a byte. An "é" stored as two UTF-8 bytes is
    // upper-cased whole, and the rest is then cut at byte 2. The cut uses the size of the original
    // piece, because the upper-cased one may have another length.
    const auto pieces = support::unicode::graphemes(reason);
    if (pieces.empty()) return reason;
    return support::unicode::uppercased(pieces.front()) + reason.substr(pieces.front().size());
}

// Compares whole UTF-8 strings, so the three-byte "…" matches as a unit. An empty text ends no
// sentence and gives false.
bool mineEndsSentence(const std::string& text) {
    return text.ends_with(".") || text.ends_with("!") || text.ends_with("?") || text.ends_with("…");
}

// Spawns a free-standing main-queue job; it finishes even if the page goes away.
void mineJob(runtime::Task<> job) {
    runtime::spawn(runtime::mainQueue(), std::move(job), [](auto) {});
}

// Takes everything by value, since the coroutine is suspended during the request and may run on
// after the sheet's body has returned. The sheet comes as a copy, through which a failure is
// reported.
runtime::Task<> mineTakeDown(std::shared_ptr<VennickController> venue, std::string id, std::function<void()> done,
                             DismissAction dismiss, TakeDownSheet sheet) {
    std::optional<std::string> failed;
    try {
        co_await venue->takeDown(id);
    } catch (const quendalkit::ShelfFailure& f) {
        // The shelf's own message goes through `support::shown` before it reaches the sheet.
        failed = support::shown::sentence(f.message());
    } catch (const runtime::CancelledError&) {
        // A cancelled job is not a failure to tell the user about. Without this clause the
        // catch-all below would report it as being offline.
        throw;
    } catch (...) {
        // Whatever else was thrown is worded as the host being out of reach.
        failed = quendalkit::ShelfFailure::offline(venue->client().transport()->host()).message();
    }
    if (!failed) {
        // On success the callback comes before the dismissal, so the list's refresh is already
        // started when the sheet goes. `busy` stays set on this path, which keeps the confirm
        // button disabled until the sheet closes.
        if (done) done();
        dismiss();
        co_return;
    }
    sheet.failure.set(failed);
    // Makes the confirm button usable again, so the user can retry with the failure text in view.
    sheet.busy.set(false);
}

runtime::Task<> minePreview(std::shared_ptr<VennickController> venue, ShelfCard card) {
    auto session = std::make_shared<TakeSession>(venue, std::move(card));
    // Set before the session is published in `venue->take`, so whoever observes that value sees
    // the session already marked as the user's own. Loading comes last, and the local pointer
    // keeps the session alive until it ends, even if `take` is replaced meanwhile.
    session->isOwn = true;
    venue->take.set(session);
    co_await session->load();
}

} // namespace

// A card whose state can't be read counts as public, so it gets the green chip and the "Take it
// down" button.
ShelfState MineView::shelfState(const ShelfCard& card) { return card.shelfState().value_or(ShelfState::public_); }

// Picks one of three texts: the standard words for the state when there is no reason, the reason
// alone, or, for a held item, a lead sentence followed by the reason. A held reason that reads
// "the title is unclear" after clean-up becomes "We’ll look at it soon. The title is unclear."
std::string MineView::detail(const ShelfCard& card) {
    const ShelfState s = shelfState(card);
    if (!card.reason) return words::stateDetail(s);
    const std::string reason = support::shown::sentence(*card.reason);
    if (s != ShelfState::held) return reason;
    std::string text = "We’ll look at it soon. " + mineCapitalised(reason);
    // A reason that already ends its sentence gets no second stop.
    if (!mineEndsSentence(text)) text += ".";
    return text;
}

// Draws the burger at rest: nothing falls and `landed` is true. At scale 0.58 the 132 by 122
// drawing comes to about 77 by 71 points. Without milestones it has no rank and no pickles, so the
// layers are outlines.
Element MineView::burger() const {
    const auto& progress = controller->state.get().milestones;
    return MilestoneBurger(progress ? progress->highestRank : std::nullopt, progress ? progress->pickles() : 0, 0.58,
                           std::nullopt, false, true);
}

// Has three outcomes: the full card when the venue sent a cook record, the burger alone at the
// trailing edge when there is none but the milestones show a take, a share or a rank, and
// otherwise nothing. The chip's rank comes from the cook record, while the burger's comes from the
// milestones in `state`.
Element MineView::cookHeader() const {
    const VennickController& venue = controller.get();
    const auto& mine = venue.mine.get();
    if (mine && mine->cook) {
        const quendalkit::ShelfCook& cook = *mine->cook;
        std::vector<Element> handleRow{Text(support::shown::name(cook.handle))
                                           .font(Font::system(17, FontWeight::semibold, FontDesign::rounded))
                                           .lineLimit(1)};
        if (cook.rank) handleRow.push_back(StatusChip(support::shown::name(*cook.rank), StatusChip::good));
        return BrandCard(
            {HStack(center, 16,
                    {
                        VStack(leading, 8,
                               {
                                   HStack(firstTextBaseline, Children(std::move(handleRow))),
                                   Text(words::cookKeeps(cook.keeps) + " · " + words::kitchenDays(cook.kitchenDays))
                                       .font(Brand::subheadline)
                                       .foregroundStyle(Color::secondary()),
                                   Text(std::string(publicNote))
                                       .font(Brand::caption2)
                                       .foregroundStyle(Color::secondary())
                                       .fixedSize(false, true),
                               }),
                        Spacer(0),
                        burger(),
                    })});
    }
    const auto& progress = venue.state.get().milestones;
    if (progress && (progress->takes + progress->shares > 0 || progress->highestRank))
        return HStack(center, {Spacer(0), burger()}).maxWidth(Alignment::trailing());
    return Empty();
}

// The order of the tests decides which card wins. A failure comes first, even when an earlier list
// is still held. The spinner needs `mine` to be unset, so refreshing a list already on the page
// doesn't bring it up. With items present and no failure the result is empty.
Element MineView::statusCard() const {
    VennickController& venue = controller.get();
    const auto& mine = venue.mine.get();
    if (const auto& failure = venue.mineFailure.get()) {
        // The button holds a shared pointer, so the controller is alive for the refresh whenever
        // it is pressed.
        auto shared = venue.shared_from_this();
        return BrandCard({
            Text(support::shown::sentence(failure->message()))
                .font(Brand::subheadline)
                .foregroundStyle(Brand::accentText)
                .fixedSize(false, true),
            Button("Try again", [shared] { mineJob(shared->refreshMine()); })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
        });
    }
    if (venue.mineLoading.get() && !mine)
        return BrandCard(
            {HStack(center, {ProgressView().controlSize(ControlSize::small),
                             Text("Looking…").font(Brand::subheadline).foregroundStyle(Color::secondary())})});
    if (!mine || mine->vennick.empty())
        return BrandCard({
            Text("You have not shared anything yet").font(mineTitleFont),
            Text(
                "Open a recipe, choose “Share”, then “Publicly on Vennick”. Sharing makes your handle, your keeps and your kitchen time public.")
                .font(Brand::subheadline)
                .foregroundStyle(Color::secondary())
                .fixedSize(false, true),
        });
    return Empty();
}

Element MineView::row(const ShelfCard& card) const {
    VennickController& venue = controller.get();
    const ShelfState s = shelfState(card);
    const auto& shared = venue.state.get().shared;
    // Points into the controller's state and is good for this call only. The button below
    // therefore copies the record instead of keeping the pointer.
    const quendalkit::SharedRecord* record = nullptr;
    for (const auto& r : shared)
        if (r.vennickId == card.id) {
            record = &r;
            break;
        }
    // True only with a record, which is why `record` is dereferenced further down without another
    // null test.
    const bool newer = record && venue.isNewerThanShared(*record);

    std::vector<Element> lines;
    lines.push_back(HStack(firstTextBaseline, 8,
                           {
                               Text(support::shown::title(card.title))
                                   .font(Font::system(16, FontWeight::semibold, FontDesign::rounded))
                                   .lineLimit(2),
                               Spacer(6),
                               Element(StatusChip(words::state(s), mineTone(s))).fixedSize(),
                           }));
    lines.push_back(Text(detail(card))
                        .font(Brand::subheadline)
                        .foregroundStyle(Color::secondary())
                        .fixedSize(false, true)
                        .textSelection(true));
    lines.push_back(Text(support::shown::sentence("Version " + std::to_string(card.version) + " · " +
                                                  words::partList(card.parts) + " · " + words::keeps(card.keeps)))
                        .font(Brand::caption)
                        .foregroundStyle(Color::secondary()));
    if (card.note && !card.note->empty())
        lines.push_back(Text("Last note: “" + support::shown::note(*card.note) + "”")
                            .font(Brand::caption)
                            .foregroundStyle(Color::secondary()));
    if (newer)
        lines.push_back(Text(std::string(newerNote))
                            .font(Brand::caption)
                            .foregroundStyle(Brand::accentText)
                            .fixedSize(false, true));

    std::vector<Element> buttons;
    auto self = venue.shared_from_this();
    // Offering the update takes all of these: a public item, a newer copy, a recipe id, a recipe
    // store and a callback, and then the recipe must still be found. A held item with a newer copy
    // shows the note above but no button for it.
    if (newer && s == ShelfState::public_ && record->recipeID && venue.recipes() && shareUpdate_) {
        if (auto recipe = venue.recipes()->recipe(*record->recipeID)) {
            buttons.push_back(Button("Share the update", [share = shareUpdate_, r = *recipe, rec = *record] {
                                  share(r, rec);
                              }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)));
        }
    }
    // These are the states in which the item is neither public nor removed.
    if (s == ShelfState::checking || s == ShelfState::held || s == ShelfState::refused)
        buttons.push_back(Button("See the private preview", [self, card] {
                              mineJob(minePreview(self, card));
                          }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    if (s != ShelfState::removed)
        buttons.push_back(Button("Take it down", [self, card, a = *shell] {
                              if (!a) return;
                              // The sheet keeps this callback, so it holds the controller weakly.
                              // If the controller is gone by then, the refresh is skipped.
                              std::weak_ptr<VennickController> weak = self;
                              auto done = [weak] {
                                  if (auto v = weak.lock()) mineJob(v->refreshMine());
                              };
                              a->presentSheet(make<TakeDownSheet>(card, std::move(done), self));
                          }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    // A removed item meets none of the conditions above, so its card ends without a button row.
    if (!buttons.empty()) lines.push_back(HStack(center, 8, Children(std::move(buttons))));
    return BrandCard(Children(std::move(lines)));
}

Element MineView::body() const {
    VennickController& venue = controller.get();
    std::vector<Element> parts;
    if (auto reason = venue.sharingClosedReason())
        parts.push_back(SharingClosedCard(SharingClosedCard::message(*reason, contact_)));
    parts.push_back(cookHeader());
    parts.push_back(statusCard());
    // The rows depend on `mine` alone, so they can stand below a failure card when an earlier list
    // is still held. They are keyed by card id.
    if (const auto& mine = venue.mine.get())
        parts.push_back(ForEach(
            mine->vennick, [](const ShelfCard& c) { return c.id; }, [this](const ShelfCard& c) { return row(c); }));
    auto shared = venue.shared_from_this();
    return VStack(leading, 12, Children(std::move(parts))).task([shared] { return shared->refreshMine(); });
}

// Failure text and button label follow the `failure` and `busy` states, which the job started here
// sets. "Keep it" is not disabled while the job runs; closing the sheet that way does not stop a
// take-down already under way.
Element TakeDownSheet::body() const {
    VennickController* venue = &controller.get();
    std::vector<Element> parts{
        Text(words::takedownTitle(support::shown::title(card_.title)))
            .font(Font::system(20, FontWeight::semibold, FontDesign::rounded))
            .fixedSize(false, true),
        Text("Remove it from Vennick (setups other people shared)")
            .font(Font::system(14, FontWeight::semibold, FontDesign::rounded)),
        Text(words::takedownBody(card_.keeps))
            .font(Brand::subheadline)
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true),
    };
    if (const auto& f = *failure)
        parts.push_back(Text(*f).font(Brand::caption).foregroundStyle(Brand::accentText).fixedSize(false, true));
    // The button's closure outlives this call, so it keeps a copy of the sheet with its card,
    // callback and states instead of `this`.
    const TakeDownSheet self = *this;
    parts.push_back(HStack(center, {
                                       Spacer(),
                                       Button("Keep it", [d = *dismiss] { d(); })
                                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                                           .keyboardShortcut(KeyboardShortcut::cancelAction()),
                                       Button(*busy ? "Taking it down" : "Take it down",
                                              [self, venue] {
                                                  // Set before the job is started, so the button is
                                                  // disabled from the press on and a second press
                                                  // doesn't send a second request.
                                                  self.busy.set(true);
                                                  mineJob(mineTakeDown(venue->shared_from_this(), self.card_.id,
                                                                       self.done_, *self.dismiss, self));
                                              })
                                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                           .disabled(*busy),
                                   }));
    return VStack(leading, 14, Children(std::move(parts))).padding(24).frame(width, std::nullopt, Alignment::leading());
}

} // namespace vennickapp
