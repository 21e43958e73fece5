// The user's own shared setups and the take-down sheet in the headless host, over a scripted
// venue in virtual time: each card's state, words and buttons, the cook header and burger, the
// status card, and the sheet's success, failures and "Keep it" while it works.

#include <gtest/gtest.h>

#include "Quendal/Seams/ShellActions.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Vennick/MySharedSetups.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "VennickHarness.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace vennickharness;
using namespace viewkit;
using vennickapp::MineView;

// `extra` is pasted in raw after `version`, so it must be empty or start with a comma:
// `,"state":"removed"` ends the object as `"version":2,"state":"removed"}`. The title "Own " plus
// the id is what `card()` later searches for.
std::string ownCard(const std::string& id, const std::string& extra) {
    return R"({"id":")" + id + R"(","title":"Own )" + id +
           R"(","parts":["display"],"cook":{"handle":"mira"},"keeps":1,"version":2)" + extra + "}";
}

// The page inside a window that presents the user sheet as the main window does, and is handed
// the shell's sheet action that sets that sheet.
class OwnWindow final : public View {
  public:
    // Inside the initializer `nav{this, *nav}` the second `nav` is the pointer parameter, which
    // hides the member of the same name. It must not be null, as it is dereferenced here.
    OwnWindow(std::shared_ptr<VennickController> venue, seams::WindowNav* nav, MineView::ShareUpdate share)
        : venue_(std::move(venue)), share_(std::move(share)), nav{this, *nav} {}
    Element body() const override {
        seams::WindowNav* n = &nav.get();
        // The sheet reads from and writes to the `WindowNav` itself, so a dismissal clears the
        // same value that `presentSheet` sets. No second copy of the open state can drift from it.
        Binding<std::optional<seams::WindowNav::UserSheet>> sheet(
            [n] { return n->userSheet(); },
            [n](std::optional<seams::WindowNav::UserSheet> s) { n->setUserSheet(std::move(s)); });
        seams::ShellActions actions;
        // A fresh id for each presentation makes it a new sheet to `.sheet`, which tells sheets
        // apart by `id`, even when the content is the same as before.
        actions.presentSheet = [n](Element content) {
            n->setUserSheet(seams::WindowNav::UserSheet{UUID::random(), std::move(content)});
        };
        return make<MineView>(venue_, share_, "help@norvane.test")
            .environment(seams::shellActionsKey, seams::PageShellActions(std::move(actions)))
            .sheet(
                sheet, [](const seams::WindowNav::UserSheet& s) { return s.id.string(); },
                [](const seams::WindowNav::UserSheet& s) { return s.content; });
    }

  private:
    std::shared_ptr<VennickController> venue_;
    MineView::ShareUpdate share_;

  public:
    Observed<seams::WindowNav> nav;
};

struct OwnFixture : ::testing::Test {
    Harness h;
    std::vector<std::string> cards;
    // The trailing comma belongs to the text, because the listing puts `"vennick"` straight after
    // it. Clearing the whole string leaves valid JSON without a cook.
    std::string cook = R"("cook":{"handle":"mira","rank":"Line cook","keeps":4,"kitchenDays":12},)";
    double delay = 0;
    bool failMine = false;
    std::function<ScriptedVenue::Reply()> takedown = [] { return ok("{}"); };
    // Declared after `h`, so it is destroyed first: its view holds a plain pointer to `h.nav`.
    std::unique_ptr<TestHost> host;
    std::vector<std::string> sharedUpdates;
    Recipe recipe =
        Recipe::make("Desk", "house", {}, {{"display", Data(std::string(R"({"preset":"Desk"})"))}}, false, Date{500});

    void SetUp() override {
        // The fields are read again at every request, so a test can change `cards`, `failMine` or
        // `takedown` after the page is up and the next request sees it. `delay` holds back a good
        // listing only; the 503 comes at once.
        h.venue->answer = [this](const ShelfRequest& r) -> ScriptedVenue::Reply {
            if (r.path == "api/shelf/mine") {
                if (failMine) return status(503, R"({"error":"unavailable","message":"The shelf is resting."})");
                std::string list;
                for (const auto& c : cards) list += (list.empty() ? "" : ",") + c;
                return ok("{" + cook + R"("vennick":[)" + list + "]}", delay);
            }
            if (r.path == "api/shelf/takedown") return takedown();
            return ok("{}");
        };
        // This has to come before `h.make()`. The controller gets a raw pointer to the recipe
        // store, and seeding replaces that store.
        h.seedRecipes({recipe});
        h.presets = {{"Desk", "Strandvik 27Q", {{"brightness", 70}}}};
    }
    // A shared record of that item from the recipe, with a digest that no longer matches it.
    void seedShared(std::vector<std::string> ids, std::optional<MilestoneProgress> progress = std::nullopt) {
        VennickState s;
        for (auto& id : ids) {
            // `sharedOf` starts a record as public with an "audio" part. The part is changed to
            // "display" to agree with what the recipe holds.
            auto r = sharedOf(id);
            r.recipeID = recipe.id;
            r.parts = {"display"};
            r.digest = "stale";
            s.shared.push_back(r);
        }
        s.milestones = progress;
        h.seedState(s);
    }
    // An existing controller is kept, so state seeded after it was made needs
    // `h.controller.reset()` first. The clock then runs one second past the listing's delay: a
    // `delay` of 2 advances 3 seconds.
    void show() {
        if (!h.controller) h.make();
        host = std::make_unique<TestHost>(
            h.rt, make<OwnWindow>(h.controller, &h.nav, [this](const Recipe& r, const SharedRecord& s) {
                sharedUpdates.push_back(r.name + "/" + s.vennickId);
            }));
        host->render();
        h.advance(delay + 1);
    }
    // The title lies two levels below the node that also holds the chip, the detail and the
    // buttons. Look the card up again after a refresh instead of keeping the old reference.
    NodeRef card(const std::string& id) { return host->find(q::text("Own " + id)).parent().parent(); }
    // One public own setup, "a", on disk and on the page.
    void showOnePublic() {
        cards = {ownCard("a", "")};
        seedShared({"a"});
        show();
    }
    // The venue takes "a" down, answering after `seconds`; its next listing shows it removed.
    void takeDownRemovesItAfter(int seconds) {
        // `cards` changes as soon as the request arrives, while the reply still waits `seconds`.
        // Any listing asked for after the reply therefore shows the removed state.
        takedown = [this, seconds] {
            cards = {ownCard("a", R"(,"state":"removed")")};
            return ok("{}", seconds);
        };
    }
};

TEST_F(OwnFixture, EachCardShowsItsStateWordsAndButtons) {
    struct Case {
        std::string extra;
        std::string chip;
        std::string detail;
        std::vector<std::string> buttons;
    };
    // A missing state and the unknown "floating" both read as public. A held reason gets a
    // capital, also for "ö", and a full stop unless it already ends in a mark such as "!". A
    // refused reason is shown just as it came, with its small first letter.
    const std::vector<Case> cases = {
        {"", "Public", "On the shelf, and anyone can take it.", {"Take it down"}},
        {R"(,"state":"floating")", "Public", "On the shelf, and anyone can take it.", {"Take it down"}},
        {R"(,"state":"removed")", "Taken down", "It is off the shelf. Copies people took are theirs.", {}},
        {R"(,"state":"held","reason":"a person looks at every display preset")",
         "Being checked",
         "We’ll look at it soon. A person looks at every display preset.",
         {"See the private preview", "Take it down"}},
        {R"(,"state":"held","reason":"ölig, und fertig!")",
         "Being checked",
         "We’ll look at it soon. Ölig, und fertig!",
         {"See the private preview", "Take it down"}},
        {R"(,"state":"refused","reason":"it asks for too much.")",
         "Not accepted",
         "it asks for too much.",
         {"See the private preview", "Take it down"}},
    };
    // The index serves as the id, so the card titled "Own 3" belongs to `cases[3]`.
    for (std::size_t i = 0; i < cases.size(); ++i) cards.push_back(ownCard(std::to_string(i), cases[i].extra));
    show();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].chip + " " + cases[i].extra);
        const auto c = card(std::to_string(i));
        EXPECT_TRUE(c.contains(q::text(cases[i].chip)));
        EXPECT_TRUE(c.contains(q::text(cases[i].detail))) << c.dump();
        // Comparing the whole list in order also catches an extra button, which matters for the
        // removed card that must have none.
        std::vector<std::string> buttons;
        for (const auto& b : c.findAll(q::role(Role::button))) buttons.push_back(b.title());
        EXPECT_EQ(buttons, cases[i].buttons);
        EXPECT_TRUE(c.contains(q::text("Version 2 · External displays · 1 person kept it"))) << c.dump();
    }
    EXPECT_TRUE(host->exists("mira"));
    EXPECT_TRUE(host->exists("Line cook"));
    EXPECT_TRUE(host->exists("4 keeps · 12 kitchen days")) << host->text();
    EXPECT_FALSE(host->exists("You have not shared anything yet"));
}

// Both records carry the stale digest, so both cards show the newer-copy note, but "chk" is still
// being checked and gets no update button. A note of one space counts as a note; an empty one does
// not.
TEST_F(OwnFixture, ANewerCopyOffersTheUpdateOnlyWhenPublicAndNotesShowForASpaceButNotForNothing) {
    seedShared({"pub", "chk"});
    cards = {ownCard("pub", R"(,"note":" ")"), ownCard("chk", R"(,"state":"checking","note":"")")};
    show();
    const auto pub = card("pub"), chk = card("chk");
    EXPECT_TRUE(pub.contains(q::text(std::string(MineView::newerNote))));
    EXPECT_TRUE(chk.contains(q::text(std::string(MineView::newerNote))));
    EXPECT_TRUE(pub.contains(q::text("Last note: “ ”")));
    EXPECT_FALSE(chk.contains(q::containing("Last note")));
    EXPECT_FALSE(chk.contains(q::button("Share the update")));
    pub.find(q::button("Share the update")).press();
    // The callback received the local recipe, "Desk", together with the record of the pressed
    // card.
    EXPECT_EQ(sharedUpdates, (std::vector<std::string>{"Desk/pub"}));
}

TEST_F(OwnFixture, TheBurgerStandsAloneWithoutACookAndNothingShowsWithoutProgress) {
    cook.clear();
    // One take gives one pickle and no layer yet, hence "0 of 5 layers and 1 pickles" in the label
    // below.
    MilestoneProgress one;
    one.takes = 1;
    seedShared({}, one);
    show();
    EXPECT_TRUE(host->exists(q::label("Burger with 0 of 5 layers and 1 pickles")));
    EXPECT_FALSE(host->exists(std::string(MineView::publicNote)));
    // The page goes before its controller. With the controller gone too, `show()` makes a new one
    // that finds the newly seeded, all-zero progress, and then no burger appears at all.
    host.reset();
    h.controller.reset();
    seedShared({}, MilestoneProgress{});
    show();
    EXPECT_FALSE(host->exists(q::label("Burger with 0 of 5 layers and 0 pickles")));
}

TEST_F(OwnFixture, LookingShowsOnlyOnTheFirstLoadAndAFailureStaysAboveTheLastGoodList) {
    cards = {ownCard("a", "")};
    delay = 2;
    h.make();
    host = std::make_unique<TestHost>(h.rt, make<OwnWindow>(h.controller, &h.nav, nullptr));
    host->render();
    // Half a second in, the two-second reply is still under way. The later advance brings the
    // clock to 2.5 seconds, past it.
    h.advance(0.5);
    EXPECT_TRUE(host->exists("Looking…"));
    EXPECT_FALSE(host->exists("You have not shared anything yet"));
    h.advance(2);
    EXPECT_FALSE(host->exists("Looking…"));
    EXPECT_TRUE(host->exists("Own a"));
    failMine = true;
    delay = 0;
    // A second load, started through the controller and not the page. It fails at once, and the
    // card from the first load has to stay.
    runtime::spawn(h.rt.main(), h.controller->refreshMine());
    h.advance(1);
    EXPECT_TRUE(host->exists("The shelf is resting."));
    EXPECT_TRUE(host->exists("Own a"));
    // The frames compared next need a finished layout; a smaller `minY` means higher on the page.
    host->settle();
    EXPECT_LT(host->find("The shelf is resting.").frame().minY(), host->find("Own a").frame().minY());
    failMine = false;
    host->press("Try again");
    h.advance(1);
    EXPECT_FALSE(host->exists("The shelf is resting."));
}

TEST_F(OwnFixture, TakingDownMarksItTakenDownAfterTwoRefreshes) {
    showOnePublic();
    const auto before = h.venue->to("api/shelf/mine").size();
    takeDownRemovesItAfter(1);
    // Two buttons share this title: the card's opens the sheet, and the sheet's sends the request.
    card("a").find(q::button("Take it down")).press();
    ASSERT_TRUE(host->hasSheet());
    EXPECT_TRUE(host->sheet().contains(q::text("Take “Own a” down?")));
    host->sheet().find(q::button("Take it down")).press();
    // The reply is still a second away, so the button shows its busy title and cannot be pressed
    // twice, while "Keep it" stays usable.
    EXPECT_FALSE(host->sheet().find(q::button("Taking it down")).isEnabled());
    EXPECT_TRUE(host->sheet().find(q::button("Keep it")).isEnabled());
    h.advance(2);
    EXPECT_FALSE(host->hasSheet());
    EXPECT_EQ(h.venue->to("api/shelf/mine").size(), before + 2);
    EXPECT_TRUE(card("a").contains(q::text("Taken down")));
    EXPECT_FALSE(card("a").contains(q::role(Role::button)));
    // The seeded record said "public", so the change on disk comes from the take-down and its
    // refreshes.
    EXPECT_EQ(h.onDisk().shared.at(0).state, "removed");
}

TEST_F(OwnFixture, AFailedTakeDownKeepsTheSheetWithItsMessage) {
    showOnePublic();
    struct Case {
        std::function<ScriptedVenue::Reply()> reply;
        std::string message;
    };
    // One case is a refusal from the venue, whose own message is shown; the other throws inside
    // the transport and must read as the offline message. That lambda names its return type
    // because a body that only throws would deduce `void`.
    const std::vector<Case> cases = {
        {[] { return status(404, R"({"error":"not_found","message":"No such setup here."})"); }, "No such setup here."},
        {[]() -> ScriptedVenue::Reply { throw std::runtime_error("socket gone"); },
         quendalkit::ShelfFailure::offline("norvane.test").message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        takedown = c.reply;
        card("a").find(q::button("Take it down")).press();
        host->sheet().find(q::button("Take it down")).press();
        h.advance(1);
        ASSERT_TRUE(host->hasSheet());
        EXPECT_TRUE(host->sheet().contains(q::text(c.message)));
        EXPECT_TRUE(host->sheet().find(q::button("Take it down")).isEnabled());
        EXPECT_TRUE(host->sheet().find(q::button("Keep it")).isEnabled());
        EXPECT_EQ(h.onDisk().shared.at(0).state, "public");
        // Closing the sheet also readies the page for the next case, which starts again from the
        // card's button.
        host->pressEscape();
        EXPECT_FALSE(host->hasSheet()) << "Escape is Keep it";
    }
}

TEST_F(OwnFixture, KeepItWhileBusyClosesTheSheetAndTheTakeDownStillCompletes) {
    showOnePublic();
    const auto before = h.venue->to("api/shelf/mine").size();
    takeDownRemovesItAfter(3);
    card("a").find(q::button("Take it down")).press();
    host->sheet().find(q::button("Take it down")).press();
    h.advance(1);
    // Pressed at one second of three. The four seconds that follow carry the clock past the reply,
    // so the two refreshes must happen with no sheet open.
    host->sheet().find(q::button("Keep it")).press();
    EXPECT_FALSE(host->hasSheet());
    h.advance(4);
    EXPECT_EQ(h.venue->to("api/shelf/mine").size(), before + 2);
    EXPECT_TRUE(card("a").contains(q::text("Taken down")));
    EXPECT_FALSE(host->hasSheet());
}

} // namespace
