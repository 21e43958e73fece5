// The venue page in the headless host over a scripted venue, in virtual time: what shows in
// which order, the jobs its controls and its appearance start, the shelf's cards and states,
// the user's own shared setups with the take-down sheet, the file-problem page and the
// keep-count switch.

#include <gtest/gtest.h>

#include "../../Support/DrawnOrder.h"
#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Vennick/FileProblemView.h"
#include "Quendal/Vennick/KeepCountSwitch.h"
#include "Quendal/Vennick/MySharedSetups.h"
#include "Quendal/Vennick/ShelfCardView.h"
#include "Quendal/Vennick/VennickPage.h"
#include "VennickHarness.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace vennickharness;
using namespace viewkit;
using vennickapp::VennickView;
using Tab = VennickController::BrowseTab;
using Route = VennickController::Route;

// Fills in just the id and title and leaves the other fields at their defaults, which is enough to
// open a TakeSession on it without a loaded shelf.
ShelfCard pageTitled(std::string id, std::string title) {
    ShelfCard c;
    c.id = std::move(id);
    c.title = std::move(title);
    return c;
}

// Builds one card of the shelf's JSON, so that pageCard("a") is titled "Card a". Both extra and
// parts are pasted in as raw JSON: extra has to start with a comma because it follows the keeps
// number, and parts has to be a whole array. Nothing is escaped, so an id with a quote in it would
// break the reply.
std::string pageCard(const std::string& id, const std::string& extra = {}, const std::string& parts = R"(["audio"])") {
    return R"({"id":")" + id + R"(","title":"Card )" + id + R"(","parts":)" + parts +
           R"(,"cook":{"handle":"mira","kitchenDays":3},"keeps":2)" + extra + "}";
}
// Joins the cards into one reply page. With next set to "2" the reply ends in "next":"2", which
// tells the page that more can be fetched; without it the key is left out altogether, which marks
// the last page.
std::string pageList(const std::vector<std::string>& cards, std::optional<std::string> next = std::nullopt) {
    std::string items;
    for (const auto& c : cards) items += (items.empty() ? "" : ",") + c;
    return R"({"items":[)" + items + "]" + (next ? R"(,"next":")" + *next + R"(")" : std::string()) + "}";
}

// A shelf card by its title: its accessibility label starts with it.
Query card(const std::string& title) {
    // The comma and space after the title are part of the match, so "Card a" does not also find a
    // card whose title merely begins that way. Nodes without semantics or without a label are
    // ruled out before the label is read.
    return Query("card " + title, [title](const Node& n) {
        return n.semantics() && n.semantics()->label && n.semantics()->label->starts_with(title + ", ");
    });
}

// The role and model here are the ones the test cards list as "headphones" and "Corvel HS-40", so
// a card naming that gear counts as fitting once this device is connected.
DeviceSignature pageHeadset() {
    return DeviceSignature::make(DeviceSignature::Kind::audioOutput, "corvel", "Corvel HS-40", DeviceRole{"headphones"},
                                 "Corvel HS-40");
}

// The page over a venue that answers the shelf with `shelf` (after `delay`), and the rest with
// empty answers.
struct PageFixture : ::testing::Test {
    // Declared before host, so it is destroyed after it: the host runs on this harness's runtime
    // and must go first.
    Harness h;
    std::string shelf = pageList({pageCard("a"), pageCard("b")});
    // Seconds of virtual time before the shelf and the own setups answer. Notices and a shelfReply
    // do not wait for it.
    double delay = 0;
    std::optional<ScriptedVenue::Reply> shelfReply; // in place of `shelf`
    std::string mine = R"({"vennick":[]})";
    // Resetting it takes the page off the screen while the controller and the venue's request log
    // live on.
    std::unique_ptr<TestHost> host;

    void SetUp() override {
        // The answer reads the fixture's fields when a request arrives, so a test can change
        // shelf, delay or shelfReply between two loads and the next one sees the change.
        h.venue->answer = [this](const ShelfRequest& r) -> ScriptedVenue::Reply {
            if (r.path == "api/shelf") return shelfReply ? *shelfReply : ok(shelf, delay);
            if (r.path == "api/shelf/notices") return ok(R"({"notices":[]})");
            if (r.path == "api/shelf/mine") return ok(mine, delay);
            return ok("{}");
        };
    }
    // Keeps a controller the test has already made, so its route, take or search can be set before
    // the page appears. The clock then runs one second past delay, which lets the first load
    // finish; a test that wants to see the loading state has to build the host itself.
    void show(Size size = {640, 800}) {
        if (!h.controller) h.make();
        // The new host is built before the old one is released, so a test that needs the old page
        // gone beforehand resets host itself.
        host = std::make_unique<TestHost>(h.rt, make<VennickView>(h.controller), size);
        host->render();
        h.advance(delay + 1);
    }
    // Counts the shelf requests since the test began, across hosts and controllers, so later
    // checks either add to the earlier number or compare with one taken just before.
    std::size_t loads() const { return h.venue->to("api/shelf").size(); }
    // Needs a controller, so call it after h.make() or show(), and not between a controller reset
    // and the next of these.
    VennickController& venue() { return *h.controller; }
};

// Builds the host by hand because show() would run past the two-second delay and miss the loading
// card.
TEST_F(PageFixture, AppearingSetsTheGearRefreshesNoticesAndLoadsWithTheLoadingCardOnlyTheFirstTime) {
    h.connected = {pageHeadset()};
    delay = 2;
    h.make();
    host = std::make_unique<TestHost>(h.rt, make<VennickView>(h.controller));
    host->render();
    // Half a second in, the undelayed notices have been asked for and the shelf's answer is still
    // 1.5 seconds away.
    h.advance(0.5);
    EXPECT_EQ(venue().gear.get().size(), 1u);
    EXPECT_EQ(h.venue->to("api/shelf/notices").size(), 1u);
    EXPECT_TRUE(host->exists("Looking at the shelf…"));
    EXPECT_FALSE(host->exists("Card a"));
    // The clock is now at 2.5 seconds, past the answer due at 2.
    h.advance(2);
    EXPECT_FALSE(host->exists("Looking at the shelf…"));
    EXPECT_TRUE(host->exists("Card a"));
    EXPECT_TRUE(host->exists(std::string(VennickView::gearNote)));
    // A later load keeps the list on screen.
    host->find(q::textField("Search by title, cook or gear")).submit();
    // Again half a second into a two-second load, but this time cards are already there to keep
    // showing.
    h.advance(0.5);
    EXPECT_TRUE(venue().loading.get());
    EXPECT_FALSE(host->exists("Looking at the shelf…"));
    EXPECT_TRUE(host->exists("Card a"));
    // One load from appearing and one from submitting the search.
    EXPECT_EQ(loads(), 2u);
}

// Sets all three states at once and peels them off again from the top: the take, then the file
// problem, then the route. None of them clears another, so each is still waiting when the one
// above it ends.
TEST_F(PageFixture, TakeComesBeforeTheFileProblemWhichComesBeforeTheRoute) {
    show();
    venue().route.set(Route::mine);
    venue().fileProblem.set(VennickController::FileProblem{
        UUID::random(), "desk.norvane-setup", "This file was not opened", "Why not.", {}, true});
    host->settle();
    EXPECT_TRUE(host->exists("This file was not opened"));
    EXPECT_FALSE(host->exists("Vennick"));
    // The file problem is left set on purpose, to show that the take covers it rather than
    // replaces it.
    venue().take.set(std::make_shared<vennickapp::TakeSession>(h.controller, pageTitled("t", "Warm desk")));
    host->settle();
    // The take flow, in place of the page; its way back names the own setups it goes back to.
    EXPECT_TRUE(host->exists(q::button("My shared setups"))) << "the take flow, in place of the page";
    EXPECT_FALSE(host->exists(q::button("The shelf")));
    EXPECT_FALSE(host->exists("This file was not opened"));
    venue().take.set(nullptr);
    host->settle();
    // Dismissing the problem uncovers the route, which has been on the own setups all along.
    host->press("OK");
    EXPECT_FALSE(venue().fileProblem.get());
    EXPECT_TRUE(host->exists("Back to the shelf")) << "back on the page it showed before";
}

// Both directions start a load: going to the own setups asks for them, and coming back asks for
// the shelf again, taking its count from 1 to 2.
TEST_F(PageFixture, TheHeaderButtonSwitchesTheRouteAndStartsItsLoad) {
    show();
    ASSERT_EQ(loads(), 1u);
    host->press("My shared setups");
    h.advance(1);
    EXPECT_EQ(venue().route.get(), Route::mine);
    // The button's refresh and the page's own, as it appears.
    EXPECT_EQ(h.venue->to("api/shelf/mine").size(), 2u);
    EXPECT_TRUE(host->exists("You have not shared anything yet"));
    // The shelf's tab picker belongs to the shelf route and is gone here.
    EXPECT_FALSE(host->exists("Show"));
    host->press("Back to the shelf");
    h.advance(1);
    EXPECT_EQ(venue().route.get(), Route::shelf);
    EXPECT_EQ(loads(), 2u);
    EXPECT_TRUE(host->exists("Card a"));
}

// Covers the two states in which an appearing page leaves the shelf alone. The notices count runs
// on over both appearances, hence 1 and then 2.
TEST_F(PageFixture, AppearingOnOwnSetupsOrWithATakeRefreshesNoticesButDoesNotLoad) {
    h.make();
    h.controller->route.set(Route::mine);
    show();
    EXPECT_EQ(h.venue->to("api/shelf/notices").size(), 1u);
    EXPECT_EQ(loads(), 0u);
    // The old page goes before the route and the take change, so the counts below come from the
    // new page's appearance and not from the old one reacting.
    host.reset();
    h.controller->route.set(Route::shelf);
    h.controller->take.set(std::make_shared<vennickapp::TakeSession>(h.controller, pageTitled("t", "Warm desk")));
    show();
    EXPECT_EQ(h.venue->to("api/shelf/notices").size(), 2u);
    EXPECT_EQ(loads(), 0u);
}

// A take open when the page appeared kept the shelf from loading; when it ends, the page loads
// the shelf rather than stay blank. Once the shelf has loaded, ending a take loads nothing more,
// and a file problem, which does not keep the shelf from loading, ends on the loaded shelf.
TEST_F(PageFixture, EndingATakeOpenSinceThePageAppearedLoadsTheShelf) {
    h.make();
    h.controller->take.set(std::make_shared<vennickapp::TakeSession>(h.controller, pageTitled("t", "Warm desk")));
    show();
    EXPECT_EQ(loads(), 0u);
    // This is the take flow's own way back, named after the route underneath it.
    host->press(q::button("The shelf"));
    h.advance(1);
    EXPECT_EQ(loads(), 1u);
    EXPECT_TRUE(host->exists("Card a")) << host->text();

    // The same steps with a second take, now over a loaded shelf: the count has to stay at 1.
    venue().take.set(std::make_shared<vennickapp::TakeSession>(h.controller, pageTitled("u", "Cold desk")));
    host->settle();
    host->press(q::button("The shelf"));
    h.advance(1);
    EXPECT_EQ(loads(), 1u) << "the shelf had loaded";
    EXPECT_TRUE(host->exists("Card a"));

    venue().fileProblem.set(VennickController::FileProblem{
        UUID::random(), "desk.norvane-setup", "This file was not opened", "Why not.", {}, true});
    host->settle();
    host->press(q::button("OK"));
    h.advance(1);
    EXPECT_EQ(loads(), 1u);
    EXPECT_TRUE(host->exists("Card a"));
}

// Starts with no gear connected, on the "For your gear" tab, where one of the two notes shows.
// Popular shows neither.
TEST_F(PageFixture, TheTabNoteFollowsTheGearAndShowsOnlyForYourGear) {
    show();
    EXPECT_TRUE(host->exists(std::string(VennickView::noGearNote)));
    h.connected = {pageHeadset()};
    // The page has already appeared and read the gear, so changing h.connected alone is not relied
    // on; the controller's list is set as well.
    venue().gear.set(h.connected);
    host->settle();
    EXPECT_TRUE(host->exists(std::string(VennickView::gearNote)));
    host->find(q::picker("Show")).pick("Popular");
    h.advance(1);
    EXPECT_EQ(venue().tab.get(), Tab::popular);
    EXPECT_FALSE(host->exists(std::string(VennickView::gearNote)));
    EXPECT_FALSE(host->exists(std::string(VennickView::noGearNote)));
}

// A 503 and a 429 share one title, while a 400 gets another. The text below the title is compared
// with the failure's own message, so the wording can change without breaking this test.
TEST_F(PageFixture, AFailureCardReplacesTheListByKindAndTryAgainRecovers) {
    struct Case {
        ScriptedVenue::Reply reply;
        std::string title;
    };
    const std::vector<Case> cases = {
        {status(503, R"({"error":"unavailable"})"), "Could not reach the shelf"},
        {status(429, R"({"error":"rate_limited"})"), "Could not reach the shelf"},
        {status(400, R"({"error":"bad_request","message":"The venue says no."})"), "The shelf could not be shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        shelfReply = c.reply;
        // The host goes first and the controller after it, so that show() makes a fresh controller
        // and no failure carries over from the case before.
        host.reset();
        h.controller.reset();
        show();
        EXPECT_TRUE(host->exists(c.title));
        ASSERT_TRUE(venue().shelfFailure.get());
        EXPECT_TRUE(host->exists(venue().shelfFailure.get()->message()));
        EXPECT_FALSE(host->exists("Nothing on the shelf yet")) << "the failure, not the empty state";
        EXPECT_TRUE(host->exists(std::string(VennickView::footer)));
        EXPECT_TRUE(host->exists(q::role(Role::toggle)));
    }
    // The page from the last case is still up with its failure card. With shelfReply empty the
    // venue goes back to answering with shelf, so the retry succeeds.
    shelfReply.reset();
    // Three cases have already added loads, so the retry is measured against the count at this
    // point.
    const auto before = loads();
    host->press("Try again");
    h.advance(1);
    EXPECT_EQ(loads(), before + 1);
    EXPECT_TRUE(host->exists("Card a"));
    EXPECT_FALSE(host->exists("Try again"));
}

// Here the venue gives no HTTP reply at all, and the page shows the same title as for a 503.
TEST_F(PageFixture, TheOfflineVenueShowsTheFailureCard) {
    h.venue->offline = true;
    show();
    EXPECT_TRUE(host->exists("Could not reach the shelf"));
    h.venue->offline = false;
    host->press("Try again");
    h.advance(1);
    EXPECT_TRUE(host->exists("Card b"));
}

// The reasons differ by what emptied the list: a kind filter with a later page still to fetch, a
// kind filter on the last page, a search, or a shelf with nothing on it.
TEST_F(PageFixture, TheEmptyStateSaysWhyWithTheLiveSearchText) {
    struct Case {
        ShelfKind kind;
        std::string search;
        std::optional<std::string> next;
        std::string title;
        std::string second;
    };
    const std::vector<Case> cases = {
        {ShelfKind::clipboard, "", "2", "No matches on this page", "Show everything"},
        {ShelfKind::clipboard, "", std::nullopt, "No matches in Clipboard", "Show everything"},
        {ShelfKind::everything, "warm", std::nullopt, "Nothing matches “warm desk”", "Clear the search"},
        {ShelfKind::everything, "", std::nullopt, "Nothing on the shelf yet",
         "Share a recipe or a section to get started."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        host.reset();
        h.controller.reset();
        // Card "a" has only an audio part, so the clipboard filter hides it and the list is empty
        // although the shelf is not. With everything shown that card would be visible, so those
        // cases need a page with no cards.
        shelf = c.kind == ShelfKind::everything ? pageList({}, c.next) : pageList({pageCard("a")}, c.next);
        h.make();
        // "For your gear" fetches the later pages by itself, so the case with a next page needs a
        // tab that loads a page at a time.
        venue().tab.set(Tab::popular);
        venue().search.set(c.search);
        show();
        // Set after the load, so the filter works on cards that are already there.
        venue().kind.set(c.kind);
        // Typing after the load: the title shows what the field holds now.
        if (!c.search.empty()) host->find(q::textField("Search by title, cook or gear")).type("warm desk");
        host->settle();
        EXPECT_TRUE(host->exists(c.title)) << host->text();
        EXPECT_TRUE(host->exists(c.second));
    }
    const auto before = loads();
    host.reset();
    h.controller.reset();
    h.make();
    venue().search.set("warm");
    shelf = pageList({});
    show();
    host->press("Clear the search");
    h.advance(1);
    EXPECT_EQ(venue().search.get(), "");
    // One load from appearing with the search and one from clearing it.
    EXPECT_EQ(loads(), before + 2);
    // With the search gone, the kind is the one filter left, so the empty state offers to lift
    // that instead.
    venue().kind.set(ShelfKind::windows);
    host->settle();
    host->press("Show everything");
    EXPECT_EQ(venue().kind.get(), ShelfKind::everything);
}

TEST_F(PageFixture, OtherGearOnlyOnForYourGearAndShowMoreSaysLoading) {
    // One card for the headset, one for a keyboard nobody has here; a second page of one more.
    h.venue->answer = [this](const ShelfRequest& r) -> ScriptedVenue::Reply {
        if (r.path != "api/shelf") return ok("{}");
        // A request with a cursor is for the second page, which names no next page and so ends the
        // list.
        for (const auto& q : r.query)
            if (q.name == "cursor") return ok(pageList({pageCard("later")}), delay);
        // The first page: "fits" lists the connected headset, "keys" lists a keyboard that is not
        // connected, and the cursor "more" leads on to "later".
        return ok(pageList({pageCard("fits", R"(,"gear":[{"role":"headphones","model":"Corvel HS-40"}])"),
                            pageCard("keys", R"(,"gear":[{"role":"keyboard","model":"MX Keys S"}])", R"(["keys"])")},
                           "more"));
    };
    h.connected = {pageHeadset()};
    delay = 0;
    show();
    // "For your gear" gathers the pages itself, so the later card is there at once.
    ASSERT_TRUE(host->exists("MADE FOR OTHER GEAR")) << host->text();
    EXPECT_TRUE(host->exists(std::string(VennickView::othersNote)));
    EXPECT_TRUE(host->exists(card("Card later")));
    EXPECT_FALSE(host->exists("Show more"));
    // A card made for other gear is dimmed to 0.55 but stays in the list; one that fits is drawn
    // in full.
    EXPECT_DOUBLE_EQ(host->find(card("Card keys")).presentedOpacity(), 0.55);
    EXPECT_DOUBLE_EQ(host->find(card("Card fits")).presentedOpacity(), 1.0);
    // Other tabs load a page at a time and keep the shelf's order, undimmed.
    host->find(q::picker("Show")).pick("Popular");
    // The tab change starts over from the first page, so "later" is gone until it is asked for.
    h.advance(1);
    EXPECT_FALSE(host->exists("MADE FOR OTHER GEAR"));
    EXPECT_DOUBLE_EQ(host->find(card("Card keys")).presentedOpacity(), 1.0);
    EXPECT_FALSE(host->exists(card("Card later")));
    // While the next page loads the button says so and cannot be pressed.
    delay = 3;
    host->press("Show more");
    h.advance(1);
    EXPECT_FALSE(host->find(q::button("Loading")).isEnabled());
    EXPECT_TRUE(host->exists(card("Card keys"))) << "the list stays while it loads";
    h.advance(3);
    EXPECT_TRUE(host->exists(card("Card later")));
    EXPECT_FALSE(host->exists("Show more")) << "no later page";
}

// Three cards set the limits: "plain" lists no gear, "one" lists a single device that is
// connected, and "lined" lists two with one connected. Tags and the "1 of 2" line appear for
// "lined" and not for the others.
TEST_F(PageFixture, ACardReadsAsOneElementAndLeavesOutWhatItLacks) {
    shelf = pageList(
        {pageCard("plain"),
         pageCard(
             "lined",
             R"(,"line":"Warm and close","gear":[{"role":"headphones","model":"Corvel HS-40"},{"role":"display","model":"Lumen 24"}])",
             R"(["audio","display"])"),
         pageCard("one", R"(,"gear":[{"role":"headphones","model":"Corvel HS-40"}])")});
    h.connected = {pageHeadset()};
    show();
    const auto lined = host->find(card("Card lined"));
    EXPECT_EQ(lined.accessibilityLabel(), "Card lined, Whole recipe, by mira, 1 of 2 listed devices connected")
        << "title, kind, cook and fit";
    EXPECT_EQ(lined.hint(), "Opens it to see how it fits your gear");
    EXPECT_TRUE(lined.contains(q::text("Warm and close")));
    EXPECT_TRUE(lined.contains(q::text("Corvel HS-40")));
    EXPECT_TRUE(lined.contains(q::text("1 of 2 listed devices connected")));
    for (const char* id : {"plain", "one"}) {
        const auto shown = host->find(card(std::string("Card ") + id));
        EXPECT_FALSE(shown.contains(q::text("Corvel HS-40"))) << id << ": no tags";
        EXPECT_FALSE(shown.contains(q::containing("listed"))) << id << ": no fit line";
        // An empty text would still take up a line in the card, so a missing line has to leave no
        // node behind.
        EXPECT_FALSE(shown.contains(q::text(""))) << id << ": no empty line";
    }
}

// A venue's texts stand in lines with the card's own words: a handle or a title whose
// direction characters would reverse what follows them draws every word of the card in order.
TEST_F(PageFixture, ACardsWordsAreDrawnInOrderWhateverTheVenueSends) {
    shelf = pageList({R"({"id":"rev","title":"echo safe \u202Ehs|x/tset.live","parts":["audio"],
        "cook":{"handle":"\u202Ekcah","kitchenDays":3},"keeps":0,"line":"Odd line \u202Eevil\u202C tab"})"});
    show();
    const std::string page = host->text();
    // Compares the whole page with its drawn order, so a direction character leaking out of the
    // card into nearby text would show up too.
    EXPECT_EQ(drawn::lines(page), page) << page;
    const auto shown = host->find(card("echo safe hs|x/tset.live"));
    EXPECT_EQ(shown.accessibilityLabel(), "echo safe hs|x/tset.live, Audio only, by kcah");
    EXPECT_TRUE(shown.contains(q::text("by kcah · Nobody has kept it yet · 3 kitchen days")));
    EXPECT_TRUE(shown.contains(q::text("Odd line evil tab")));
}

// Follows the load count step by step: 1 on appearing, 2 for the tab, still 2 after a kind and
// some typing, 3 on submit and 4 on clear.
TEST_F(PageFixture, TabsReloadKindAndTypingDoNotReturnAndClearDo) {
    show();
    ASSERT_EQ(loads(), 1u);
    host->find(q::picker("Show")).pick("Popular");
    h.advance(1);
    EXPECT_EQ(loads(), 2u);
    host->find(q::picker("Kind")).pick("Microphone");
    auto field = host->find(q::textField("Search by title, cook or gear"));
    field.type("warm");
    h.advance(1);
    EXPECT_EQ(loads(), 2u);
    EXPECT_EQ(venue().kind.get(), ShelfKind::microphone);
    EXPECT_EQ(venue().search.get(), "warm");
    field.submit();
    h.advance(1);
    EXPECT_EQ(loads(), 3u);
    ASSERT_TRUE(host->exists(q::label("Clear search")));
    host->press(q::label("Clear search"));
    h.advance(1);
    EXPECT_EQ(loads(), 4u);
    EXPECT_EQ(venue().search.get(), "");
    EXPECT_FALSE(host->exists(q::label("Clear search")));
    // Ends with the same empty text the clear button leaves, but reached by typing, which must not
    // count as a clear.
    field.type("x");
    field.type("");
    h.advance(1);
    EXPECT_EQ(loads(), 4u) << "emptying the field by typing loads nothing";
}

// The page, and a button that goes to another page as the sidebar would.
class PageOrElsewhere final : public View {
  public:
    explicit PageOrElsewhere(std::shared_ptr<VennickController> venue) : venue_(std::move(venue)) {}
    // Setting this rebuilds the body without the page, which is how the page gets to disappear
    // while the host stays.
    State<bool> shown{this, true};
    Element body() const override {
        return VStack(
            leading, 8,
            {Button("Leave", [this] { shown.set(false); }), *shown ? make<VennickView>(venue_) : Text("Elsewhere")});
    }

  private:
    std::shared_ptr<VennickController> venue_;
};

// The load would answer at 5 seconds and the page is left at 1. Running on to 11 gives a late
// answer every chance to land, so the empty list shows that it was dropped.
TEST_F(PageFixture, LeavingThePageCancelsItsLoad) {
    delay = 5;
    h.make();
    host = std::make_unique<TestHost>(h.rt, make<PageOrElsewhere>(h.controller));
    host->render();
    h.advance(1);
    ASSERT_TRUE(venue().loading.get());
    host->press("Leave");
    h.advance(10);
    EXPECT_TRUE(host->exists("Elsewhere"));
    EXPECT_FALSE(venue().loading.get());
    EXPECT_TRUE(venue().cards.get().empty()) << "the cancelled load's cards are dropped";
}

TEST_F(PageFixture, ACardOpensItsTakeAtOnceAndTheTakeFlowShows) {
    show();
    host->press(card("Card b"));
    ASSERT_TRUE(venue().take.get());
    // Read before the clock moves: the take already holds the shelf's card, and the request for
    // the full item follows afterwards.
    EXPECT_EQ(venue().take.get()->card()->id, "b");
    EXPECT_TRUE(host->exists(q::button("The shelf"))) << "the take flow, in place of the page";
    EXPECT_FALSE(host->exists("My shared setups"));
    h.advance(1);
    EXPECT_EQ(h.venue->to("api/shelf/item").size(), 1u) << "the take loads its item";
    host->press("The shelf");
    EXPECT_FALSE(venue().take.get());
    EXPECT_TRUE(host->exists("My shared setups"));
}

// Each width must give exactly one Kind picker, so the style not in use may not stay in the tree
// as a second one.
TEST_F(PageFixture, TheKindPickerIsSegmentedWhereItFitsAndAPopUpInTheDrawer) {
    show({900, 800});
    const auto wide = host->findAll(q::picker("Kind"));
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].node().style.pickerStyle, PickerStyle::segmented);
    host->setWindowSize({380, 800});
    host->settle();
    const auto narrow = host->findAll(q::picker("Kind"));
    ASSERT_EQ(narrow.size(), 1u);
    EXPECT_EQ(narrow[0].node().style.pickerStyle, PickerStyle::menu);
    // The pop-up has to drive the same kind as the segmented form, not a copy of its own.
    narrow[0].pick("Windows");
    EXPECT_EQ(venue().kind.get(), ShelfKind::windows);
    // As the drawer shows it: inside a scroll view, 380 points wide from the start.
    host = std::make_unique<TestHost>(h.rt, ScrollView(make<VennickView>(h.controller).padding(16)), Size{380, 800});
    host->settle();
    EXPECT_EQ(host->find(q::picker("Kind")).node().style.pickerStyle, PickerStyle::menu);
}

// ---- the file-problem page

TEST(FileProblemViewTest, ShowsFiveLinesThenHowManyMoreAndOKClearsIt) {
    struct Case {
        std::vector<std::string> lines;
        std::size_t bullets;
        std::optional<std::string> remainder;
    };
    auto numbered = [](int n) {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) out.push_back("Line " + std::to_string(i));
        return out;
    };
    // The last case has two equal lines and expects two bullets, so lines with the same text must
    // not be merged.
    const std::vector<Case> cases = {
        {{}, 0, std::nullopt},
        {numbered(5), 5, std::nullopt},
        {numbered(6), 5, "…and 1 more"},
        {numbered(12), 5, "…and 7 more"},
        {{"Too many rules.", "Too many rules."}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.size());
        Harness h;
        auto& venue = h.make();
        VennickController::FileProblem problem{UUID::random(),
                                               "warm.desk.v2.norvane-setup",
                                               "This file was not opened",
                                               "It asks for things a setup cannot do.",
                                               c.lines,
                                               true};
        // The view is given the problem directly; the controller needs it too, so that OK has
        // something to clear.
        venue.fileProblem.set(problem);
        TestHost host(h.rt, make<vennickapp::FileProblemView>(problem, h.controller));
        EXPECT_TRUE(host.exists("warm.desk.v2.norvane-setup · from a file on this Mac"));
        EXPECT_TRUE(host.exists("It asks for things a setup cannot do."));
        EXPECT_EQ(host.count(q::containing("• ")), c.bullets);
        if (c.remainder) EXPECT_TRUE(host.exists(*c.remainder));
        else EXPECT_FALSE(host.exists(q::containing("more")));
        EXPECT_TRUE(host.exists("Nothing. No setting on this Mac was changed."));
        host.press("OK");
        EXPECT_FALSE(venue.fileProblem.get());
    }
}

// ---- the keep-count switch

TEST(KeepCountSectionTest, FollowsTheAnswerAndStoresYesOrNoAtOnce) {
    struct Case {
        quendalkit::CountChoice stored;
        bool on;
        std::string_view caption;
    };
    using quendalkit::CountChoice;
    const std::vector<Case> cases = {
        {CountChoice::unasked, false, vennickapp::KeepCountSection::notAsked},
        {CountChoice::no, false, vennickapp::KeepCountSection::answered},
        {CountChoice::yes, true, vennickapp::KeepCountSection::answered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stored));
        Harness h;
        VennickState s;
        s.count = c.stored;
        // Has to come before h.make(), so that the controller starts from the stored answer.
        h.seedState(s);
        h.make();
        TestHost host(h.rt, make<vennickapp::KeepCountSection>(h.controller));
        const auto toggle = host.find(q::toggle(std::string(vennickapp::KeepCountSection::label)));
        EXPECT_EQ(toggle.isOn(), c.on);
        EXPECT_TRUE(host.exists(std::string(c.caption)));
        EXPECT_TRUE(host.exists("COUNT WHAT YOU KEEP"));
        // Flips the switch and flips it back, checking the disk after each step. From unasked that
        // stores yes and then no, so a switch that is off again now means an answer was given.
        toggle.setOn(!c.on);
        EXPECT_EQ(h.onDisk().count, c.on ? CountChoice::no : CountChoice::yes) << "written at once";
        EXPECT_TRUE(host.exists(std::string(vennickapp::KeepCountSection::answered)));
        toggle.setOn(c.on);
        EXPECT_EQ(h.onDisk().count, c.on ? CountChoice::yes : CountChoice::no) << "never back to unasked";
    }
}

} // namespace
