/*
 * Builds the venue page from the controller's published state and turns clicks into calls on that
 * controller. One place decides between four contents: an open take, a file problem, the user's
 * own setups or the shelf, in that order. The shelf in turn shows a failure, a first-load spinner
 * or the ranked cards. Loads run as free-standing jobs that write their results back to the
 * controller, and the page is then built again from them. Tab changes and submitted searches ask
 * the venue again, while the kind filter works on the cards already loaded.
 */
#include "Quendal/Vennick/VennickPage.h"

#include "Quendal/Seams/SetAsideNote.h"
#include "Quendal/Vennick/FileProblemView.h"
#include "Quendal/Vennick/KeepCountSwitch.h"
#include "Quendal/Vennick/ShelfCardView.h"
#include "Quendal/Vennick/TakeFlowView.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
using quendalkit::ShelfKind;
using Ranked = quendalkit::ShelfRanking::Ranked;
using Route = VennickController::Route;
using Tab = VennickController::BrowseTab;

namespace {

const Font pageCardTitle = Font::system(15, FontWeight::semibold, FontDesign::rounded);

// A free-standing main-queue job: the page does not wait for it, and it ends even if the page goes.
void pageJob(runtime::Task<> job) {
    // The completion handler drops the outcome, so a job started here has to publish its own
    // failures, as loadShelf does through shelfFailure.
    runtime::spawn(runtime::mainQueue(), std::move(job), [](auto) {});
}

// loadShelf reads the tab and the search text when it starts, so callers set those first and
// reload afterwards.
void pageReload(const std::shared_ptr<VennickController>& venue) { pageJob(venue->loadShelf()); }

// Both parameters are taken by value because the coroutine goes on after the click handler that
// started it has returned.
runtime::Task<> pageOpenCard(std::shared_ptr<VennickController> venue, quendalkit::ShelfCard card) {
    auto session = std::make_shared<TakeSession>(venue, std::move(card));
    // The session is published before it loads, so the page turns to the take at once. The local
    // pointer keeps the session alive if another take replaces it during the load.
    venue->take.set(session);
    co_await session->load();
}

// What the page does each time it appears; cancelled when it goes away.
runtime::Task<> pageAppeared(std::shared_ptr<VennickController> venue) {
    // Gear is read before the first wait, so the note under the tabs is right even when no shelf
    // load follows.
    venue->gear.set(venue->currentGear());
    co_await venue->refreshNotices();
    // The route is read after the wait, since the user may have switched pages while the notices
    // were being fetched.
    if (venue->route.get() == Route::mine) co_return;
    // With a take open the shelf is not loaded here. The flowOpen handler in body() loads it once
    // the take ends.
    if (!venue->take.get()) co_await venue->loadShelf();
}

// One row of the shelf list: a card of either list, or the heading of the second.
struct ShelfRow {
    enum class Kind { fitting, otherLabel, other } kind = Kind::fitting;
    // A position in the list that kind names, fitting or others. The heading row carries 0, which
    // nothing reads.
    std::size_t index = 0;
    // The key the lazy stack tells rows apart by, so it has to be unique across both lists and the
    // heading.
    std::string id;
};

// Owns the ranking that the row builder indexes into; the builder shares ownership, so the indexes
// stay good for as long as rows can still be built.
struct ShelfLists {
    quendalkit::ShelfRanking::ForYourGear ranked;
};

} // namespace

// The same header serves both routes and differs in its button alone, which leads to the other
// route.
Element VennickView::header() const {
    auto venue = controller.get().shared_from_this();
    const bool mine = venue->route.get() == Route::mine;
    Element button = mine ? Button("Back to the shelf",
                                   [venue] {
                                       // The route changes before the load starts, so the page
                                       // switches without waiting for the venue. The shelf is
                                       // asked for again even if its cards are still held.
                                       venue->route.set(Route::shelf);
                                       pageJob(venue->loadShelf());
                                   })
                          : Button("My shared setups", [venue] {
                                venue->route.set(Route::mine);
                                pageJob(venue->refreshMine());
                            });
    return PanelHeader("books.vertical", "Vennick", std::string(subtitle),
                       std::move(button).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)).fixedSize());
}

// Choosing a kind starts no load: the kind is not sent to the venue, and ranked() filters the
// cards already held. Both forms of the picker are bound to the same value, so the choice survives
// a change of width.
Element VennickView::kindPicker() const {
    VennickController& venue = controller.get();
    std::vector<Option<ShelfKind>> options;
    for (ShelfKind k : quendalkit::shelfkind::allCases)
        options.push_back({k, std::string(quendalkit::shelfkind::rawValue(k))});
    // Segments at their natural width where they fit; else a pop-up that shows its label.
    return ViewThatFits(
        Axis::horizontal,
        {
            Picker("Kind", bind(venue.kind), options).pickerStyle(PickerStyle::segmented).labelsHidden().fixedSize(),
            Picker("Kind", bind(venue.kind), options).pickerStyle(PickerStyle::menu).fixedSize(),
        });
}

// Typing changes the controller's search text and nothing else; the venue is asked when the text
// is submitted or cleared.
Element VennickView::searchRow() const {
    auto venue = controller.get().shared_from_this();
    const bool typed = !venue->search.get().empty();
    return HStack(center, 8,
                  {
                      Image("magnifyingglass").foregroundStyle(Color::secondary()),
                      TextField("Search by title, cook or gear", bind(venue->search))
                          .textFieldStyle(TextFieldStyle::plain)
                          .font(Brand::body)
                          .accessibilityLabel("Search the shelf")
                          .onSubmit([venue] { pageReload(venue); }),
                      If(typed,
                         [&] {
                             return Button(Image("xmark.circle.fill").foregroundStyle(Color::secondary()),
                                           [venue] {
                                               // The text is emptied first because the reload takes
                                               // its query from it; the other way round would
                                               // repeat the old search.
                                               venue->search.set({});
                                               pageReload(venue);
                                           })
                                 .buttonStyle(BuiltinButtonStyle::borderless)
                                 .accessibilityLabel("Clear search");
                         }),
                  })
        .padding(EdgeInsets{7, 10, 7, 10})
        .background(RoundedRectangle(9, true).fill(Color::primary().opacity(0.07)));
}

// Picks the narrowest cause first: the kind filter, then the search, then a shelf with nothing on
// it. With both a kind and a search set, the card offers to lift the kind, and if that still shows
// nothing the next card offers to clear the search.
Element VennickView::emptyState() const {
    auto venue = controller.get().shared_from_this();
    const ShelfKind kind = venue->kind.get();
    const std::string& search = venue->search.get();
    const auto secondary = BrandButtonStyle(BrandButtonStyle::secondary);
    if (kind != ShelfKind::everything) {
        // A cursor means there are pages not yet loaded, and the filter has seen the loaded cards
        // alone. The title then speaks of this page and not of the whole kind.
        const std::string title = venue->nextCursor.get()
                                      ? std::string("No matches on this page")
                                      : "No matches in " + std::string(quendalkit::shelfkind::rawValue(kind));
        return BrandCard({Text(title).font(pageCardTitle), Button("Show everything", [venue] {
                                                               // No reload is needed: the cards of the other kinds
                                                               // are already held, and ranked() lets them through
                                                               // again.
                                                               venue->kind.set(ShelfKind::everything);
                                                           }).buttonStyle(secondary)});
    }
    if (!search.empty())
        return BrandCard(
            {Text("Nothing matches “" + search + "”").font(pageCardTitle), Button("Clear the search", [venue] {
                                                                               venue->search.set({});
                                                                               pageReload(venue);
                                                                           }).buttonStyle(secondary)});
    return BrandCard(
        {Text("Nothing on the shelf yet").font(pageCardTitle), Text("Share a recipe or a section to get started.")
                                                                   .font(Brand::subheadline)
                                                                   .foregroundStyle(Color::secondary())});
}

// Temporary and lasting failures differ in their title; both show the failure's own message and
// offer another try.
Element VennickView::failureCard(const quendalkit::ShelfFailure& failure) const {
    auto venue = controller.get().shared_from_this();
    return BrandCard({
        Text(failure.isTemporary() ? "Could not reach the shelf" : "The shelf could not be shown").font(pageCardTitle),
        Text(support::shown::sentence(failure.message()))
            .font(Brand::subheadline)
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true),
        Button("Try again", [venue] { pageReload(venue); }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
    });
}

Element VennickView::list() const {
    auto venue = controller.get().shared_from_this();
    // A copy of this build's lists: rows built later, as they scroll near, read the same ones.
    auto lists = std::make_shared<const ShelfLists>(ShelfLists{venue->ranked()});
    const auto& ranked = lists->ranked;
    std::vector<Element> parts;
    // Before the first load has ended, empty lists mean that nothing is known yet, so the empty
    // card waits for loadedOnce.
    if (venue->loadedOnce.get() && ranked.fitting.empty() && ranked.others.empty()) parts.push_back(emptyState());

    std::vector<ShelfRow> rows;
    // The extra place is for the heading. Three fitting cards and two others make six rows: three
    // cards, the heading, two cards.
    rows.reserve(ranked.fitting.size() + ranked.others.size() + 1);
    for (std::size_t i = 0; i < ranked.fitting.size(); ++i)
        rows.push_back({ShelfRow::Kind::fitting, i, ranked.fitting[i].id()});
    // The leading control byte keeps this key apart from a card whose id is the plain word. With
    // no other cards the heading is left out too.
    if (!ranked.others.empty()) rows.push_back({ShelfRow::Kind::otherLabel, 0, "\x01others"});
    for (std::size_t i = 0; i < ranked.others.size(); ++i)
        rows.push_back({ShelfRow::Kind::other, i, ranked.others[i].id()});
    // Card click handlers hold the controller weakly, so a click that comes after it has gone does
    // nothing.
    std::weak_ptr<VennickController> weak = venue;
    // Makes a click handler with its own copy of the card, so the handler does not depend on the
    // lists once it is made.
    auto open = [weak](const quendalkit::ShelfCard& card) {
        return [weak, card] {
            if (auto v = weak.lock()) pageJob(pageOpenCard(v, card));
        };
    };
    if (!rows.empty())
        parts.push_back(LazyVStack(
            leading, 14, cardEstimate, rows, [](const ShelfRow& r) { return r.id; },
            [lists, open](const ShelfRow& r) -> Element {
                // The row's kind says which list its index belongs to; reading the index against
                // the other list could pick a wrong card or run past the end.
                switch (r.kind) {
                case ShelfRow::Kind::otherLabel:
                    return VStack(leading, 4,
                                  {
                                      SectionLabel("Made for other gear"),
                                      Text(std::string(othersNote))
                                          .font(Brand::caption2)
                                          .foregroundStyle(Color::secondary())
                                          .fixedSize(false, true),
                                  })
                        .padding(Edge::top, 6);
                case ShelfRow::Kind::fitting: {
                    const Ranked& card = lists->ranked.fitting[r.index];
                    return ShelfCardView(card, false, open(card.card));
                }
                case ShelfRow::Kind::other: {
                    const Ranked& card = lists->ranked.others[r.index];
                    return ShelfCardView(card, true, open(card.card));
                }
                }
                // None of the three kinds gets this far; the line gives the function a result on
                // every path.
                return Empty();
            }));
    // This stands below the empty card as well, so a filter that matches nothing on the loaded
    // pages can still be carried on to the next one.
    if (venue->nextCursor.get()) {
        const bool loading = venue->loading.get();
        parts.push_back(Button(loading ? "Loading" : "Show more", [venue] { pageJob(venue->loadMore()); })
                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                            .disabled(loading));
    }
    return VStack(leading, 14, Children(std::move(parts)));
}

// A failure comes before everything else, and the spinner shows during a first load only. Later
// reloads keep the list in place while they run.
Element VennickView::shelf() const {
    auto venue = controller.get().shared_from_this();
    const Tab tab = venue->tab.get();
    Element body;
    if (const auto& failure = venue->shelfFailure.get()) body = failureCard(*failure);
    else if (venue->loading.get() && !venue->loadedOnce.get())
        body = BrandCard(
            {HStack(center, 8,
                    {ProgressView().controlSize(ControlSize::small),
                     Text("Looking at the shelf…").font(Brand::subheadline).foregroundStyle(Color::secondary())})});
    else body = list();
    // The tabs, kinds and search stay above whichever body was chosen, so they can still be
    // changed after a failed load.
    return Group({
        Picker("Show", bind(venue->tab),
               std::vector<Option<Tab>>{{Tab::forGear, "For your gear"}, {Tab::popular, "Popular"}, {Tab::new_, "New"}})
            .pickerStyle(PickerStyle::segmented)
            .labelsHidden()
            .frame(FrameSpec{.maxWidth = 420, .alignment = Alignment::leading()}),
        kindPicker(),
        searchRow(),
        If(tab == Tab::forGear,
           [&] {
               // The note belongs to the gear tab alone, as the other tabs are not ordered by
               // gear; its wording depends on whether any gear was found.
               return Text(std::string(venue->gear.get().empty() ? noGearNote : gearNote))
                   .font(Brand::caption2)
                   .foregroundStyle(Color::secondary())
                   .fixedSize(false, true);
           }),
        std::move(body),
        Text(std::string(footer)).font(Brand::caption2).foregroundStyle(Color::secondary()).fixedSize(false, true),
        make<KeepCountSection>(venue),
    });
}

Element VennickView::body() const {
    auto venue = controller.get().shared_from_this();
    Element content;
    std::string shown; // which content: another one starts at the page's top
    if (const auto& take = venue->take.get()) {
        // The take's id is part of the key, so a second take opened over the first gets a fresh
        // view and starts at the top instead of inheriting the first one's state.
        shown = "take-" + take->id.string();
        content = make<TakeFlowView>(take).environmentObject(venue).id(Key(shown));
    } else if (const auto& problem = venue->fileProblem.get()) {
        shown = "problem-" + problem->id.string();
        content = make<FileProblemView>(*problem, venue).id(Key(shown));
    } else if (venue->route.get() == Route::mine) {
        shown = "mine";
        content = Group({header(), make<MineView>(venue, options_.shareUpdate, options_.contact)});
    } else {
        shown = "shelf";
        content = Group({header(), shelf()});
    }
    // A take or file problem that was open when the page appeared kept the shelf from loading:
    // when it ends on a shelf that never loaded, the shelf loads now.
    const bool flowOpen = venue->take.get() || venue->fileProblem.get();
    // The handlers and the task hang on the outer stack, which stays while its content changes.
    // That is how the change from an open flow to the shelf can be noticed at all.
    return VStack(leading, 14,
                  {seams::setAsideNote("the file of your shared setups and takes", venue->setAsideFile),
                   std::move(content)})
        .scrollsToTop(Key(shown))
        .onChange(venue->tab.get(), [venue](const Tab&, const Tab&) { pageReload(venue); })
        .onChange(flowOpen,
                  [venue](const bool& was, const bool& now) {
                      // The loading check keeps a second load from starting beside one that is
                      // already on its way.
                      if (was && !now && venue->route.get() == Route::shelf && !venue->loadedOnce.get() &&
                          !venue->loading.get())
                          pageReload(venue);
                  })
        .task([venue] { return pageAppeared(venue); });
}

} // namespace vennickapp
